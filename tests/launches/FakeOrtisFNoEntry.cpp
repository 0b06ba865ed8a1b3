// A library named like the lookup library but without its entry.
extern "C" __attribute__((visibility("default"))) int QualcosAltro() {
    return 1;
}
