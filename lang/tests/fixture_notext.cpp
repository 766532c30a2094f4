// Looks like a library but offers no text function.
extern "C" __attribute__((visibility("default"))) int GetLanguages(char*, int) { return 0; }
