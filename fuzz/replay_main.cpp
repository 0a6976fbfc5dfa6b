// Runs a fuzz target once on every file of the folders given (its seed corpus and the minimised
// inputs of past findings), so that ctest replays them on every run without libFuzzer.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string current;

void reportCurrentInput(int)
{
    const std::string line = "while replaying " + current + "\n";
    [[maybe_unused]] const auto written = ::write(2, line.data(), line.size());
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGABRT, reportCurrentInput);
    std::signal(SIGSEGV, reportCurrentInput);
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (!std::filesystem::is_directory(argv[i], error))
            continue; // a target may have no findings yet
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            current = file.string();
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
