// The program the test programs' shared precompiled header is built with;
// its main is the test framework's.
