// Not a fuzz target: built with the fuzz targets' flags, it shows that a failing Q_ASSERT stops a run
// of the fuzz build (Qt compiles Q_ASSERT out of every build but Debug unless QT_FORCE_ASSERTS is set).
// An input that starts with 'A' fails the assertion.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Q_ASSERT(size == 0 || data[0] != 'A');
    if (size > 0 && data[0] == 'A')
        std::fprintf(stderr, "the failed assertion let the run go on\n");
    return 0;
}
