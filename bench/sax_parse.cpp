// The yardstick: a bare RapidJSON SAX parse of a file (read whole, default flags, a handler that only
// counts), nothing else. brimfold-cli table is measured against this program.
//     sax_parse FILE

#include <cstdio>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <vector>

namespace {

struct CountingHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CountingHandler> {
    unsigned long long events = 0;
    bool Default() {
        ++events;
        return true;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sax_parse FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> text(size_t(size > 0 ? size : 0) + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size() - 1, f);
    std::fclose(f);
    text.resize(got + 1);

    CountingHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.data());
    const rapidjson::ParseResult result = reader.Parse(stream, handler);
    if (!result) {
        std::fprintf(stderr, "%s at %zu\n", rapidjson::GetParseError_En(result.Code()), result.Offset());
        return 1;
    }
    std::printf("%llu events\n", handler.events);
    return 0;
}
