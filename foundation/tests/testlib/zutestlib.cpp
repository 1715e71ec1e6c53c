// A tiny library for the binding tests: two entry points, loaded by name.
extern "C" {
__attribute__((visibility("default"))) int zuTestAlpha(int x) { return x + 1; }
__attribute__((visibility("default"))) int zuTestBeta(int x) { return x * 2; }
}
