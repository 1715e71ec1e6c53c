package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.sql.JniCommunicator;

/** The conversation through the in-process entry the driver calls over JNI. */
public class InProcessFlowTest extends FlowTests {
    private JniCommunicator communicator;

    @Override
    protected void openLink() {
        communicator = new JniCommunicator("", null);
    }

    @Override
    protected void closeLink() {
        communicator.close();
    }

    @Override
    protected byte[] roundTrip(byte[] request) throws Exception {
        // The driver hands over a reused array that may be longer than the frame.
        byte[] padded = java.util.Arrays.copyOf(request, request.length + 37);
        return communicator.execute(padded);
    }
}
