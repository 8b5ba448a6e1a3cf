// A program the loader cannot start: it needs a library that lies in a
// folder of its own, named by no run path.
int KelNotLoadedNeededFunction();

int main() { return KelNotLoadedNeededFunction(); }
