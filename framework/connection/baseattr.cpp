#include "baseconn.h"

// Connection attributes are not applied in this build yet.
int BaseConnection::replayBufferedEvents() { return 0; }
