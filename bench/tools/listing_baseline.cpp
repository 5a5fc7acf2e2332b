// Reference for the corner-turn checker's speed: reads the same 22 files and
// writes the same listing from a plain loop over a buffered stdio stream.
#include <cstdio>
#include <vector>

// Loads all 22 inputs into memory before it prints anything. Argument order matters: the first two
// files become data[0] and data[1], and channel c is read from data[2 + c].
int main(int argc, char** argv) {
  constexpr unsigned kBeams = 44, kPerFile = 22, kChannels = 20, kSamples = 3072;
  if (argc != 23) {
    std::fputs("usage: tools_listing_baseline ctfile1 ctfile2 chan_files (20)\n", stderr);
    return 1;
  }
  std::vector<std::vector<float>> data;
  for (int i = 1; i < argc; ++i) {
    // The first two files hold 22 * 20 * 3072 floats each, and the other twenty hold 44 * 3072.
    data.emplace_back(i <= 2 ? size_t{kPerFile} * kChannels * kSamples : size_t{kBeams} * kSamples);
    std::FILE* f = std::fopen(argv[i], "rb");
    // Skips a 4096-byte header. A file too short to fill its array ends the run with status 1,
    // while bytes beyond the array are ignored.
    if (f == nullptr || std::fseek(f, 4096, SEEK_SET) != 0 ||
        std::fread(data.back().data(), sizeof(float), data.back().size(), f) != data.back().size()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::fclose(f);
  }
  std::fputs("allocating memory\nseeking past ascii headers\nreading data\ncomparing data\n", stdout);
  // For b = 23, c = 4, s = 5 the ct value is data[1][(1 * 20 + 4) * 3072 + 5], index 73733, and
  // the ch value is data[6][23 * 3072 + 5], index 70661.
  for (unsigned b = 0; b < kBeams; ++b)
    for (unsigned c = 0; c < kChannels; ++c)
      for (unsigned s = 0; s < kSamples; ++s)
        std::printf("ibeam=%u ichan=%u isamp=%u ct=%f ch=%f\n", b, c, s,
                    static_cast<double>(data[b / kPerFile][((b % kPerFile) * kChannels + c) * kSamples + s]),
                    static_cast<double>(data[2 + c][b * kSamples + s]));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
