/*
 * Writes each block's correlation products to files, has two external programs sum the blocks and
 * reduce the total to coarse channels, and compares the results with the sums in memory. The order
 * matters: the sum reads the block files, and the scrunch reads the totals that the sum wrote. A
 * missing program or a failed run returns early with done still false, and the differences mean
 * something only when it is true.
 */
#include "product_tools.h"

#include <cmath>
#include <filesystem>

namespace pipeline {

namespace {

// Channels of each scrunched row summed from the fine channels, with the
// row's middle channel left out as the scrunch tool does.
std::vector<float> scrunch_rows(const std::vector<float> &rows, uint32_t row_length, uint32_t nout) {
  // The row length has to be a multiple of nout. With a row of 8 and nout 2, channels 0 to 3 go to
  // output 0 and 5 to 7 to output 1; channel 4 is the middle one left out, so output 1 sums only
  // three.
  const uint32_t group = row_length / nout;
  std::vector<float> out(rows.size() / group, 0.0f);
  for (size_t r = 0; r < rows.size() / row_length; ++r)
    for (uint32_t c = 0; c < row_length; ++c)
      if (c != row_length / 2) out[r * nout + c / group] += rows[r * row_length + c];
  return out;
}

double max_difference(const std::vector<float> &a, const std::vector<float> &b, bool relative) {
  // Infinity keeps an output of the wrong length from passing as agreement.
  if (a.size() != b.size()) return INFINITY;
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = std::abs(static_cast<double>(a[i]) - b[i]);
    // The second argument is the reference; the floor avoids a division by zero where it is 0.
    if (relative) d /= std::max(std::abs(static_cast<double>(b[i])), 1e-30);
    worst = std::max(worst, d);
  }
  return worst;
}

}  // namespace

ProductCheck run_product_tools(const ObservationSize &size, const CalibrationResult &cal, RunRecord &record,
                               const std::string &tools_dir) {
  ProductCheck check;
  std::filesystem::create_directories(record.path("products"));
  std::vector<std::string> ac_args, cc_args;
  for (uint32_t b = 0; b < size.nblock; ++b) {
    const std::string stem = "products/block" + std::to_string(b);
    record.write_floats(stem + ".ac", cal.blocks[b].ac);
    record.write_floats(stem + ".cc", cal.blocks[b].cc);
    ac_args.insert(ac_args.end(), {"-a", stem + ".ac"});
    cc_args.insert(cc_args.end(), {"-c", stem + ".cc"});
  }
  // The lookup comes after the block files are written, so a run without the tools still has
  // those.
  const std::string sum = find_program("ravix_corr_sum", tools_dir);
  const std::string fscr = find_program("ravix_corr_fscr", tools_dir);
  if (sum.empty() || fscr.empty()) {
    record.problems.push_back("ravix_corr_sum or ravix_corr_fscr not found (use -t DIR)");
    return check;
  }
  // The output name goes last, after the flag and file pairs: -a products/block0.ac -a
  // products/block1.ac products/total.ac.
  ac_args.push_back("products/total.ac");
  cc_args.push_back("products/total.cc");
  const std::string nchan = std::to_string(size.nchan);
  const std::string nant = std::to_string(size.nant);
  const bool ran = record.run(sum, ac_args) && record.run(sum, cc_args) &&
                   record.run(fscr, {"-a", "-F", nchan, nant, "products/total.ac", "products/coarse.ac"}) &&
                   record.run(fscr, {"-F", nchan, nant, "products/total.cc", "products/coarse.cc"});
  if (!ran) return check;
  for (const char *f : {"products/total.ac", "products/total.cc", "products/coarse.ac", "products/coarse.cc"})
    record.add_file(f);

  const std::vector<float> total_ac = read_floats(record.path("products/total.ac"));
  const std::vector<float> total_cc = read_floats(record.path("products/total.cc"));
  const std::vector<float> coarse_ac = read_floats(record.path("products/coarse.ac"));
  check.sum_max_difference = std::max(max_difference(total_ac, cal.total.ac, false),
                                      max_difference(total_cc, cal.total.cc, false));
  const uint32_t row = size.nchan * Processing::kFineChannels;
  // Judged relative to the reference, unlike the sums above. The scrunched cross-correlations are
  // listed as a file but not compared.
  check.scrunch_max_relative = max_difference(coarse_ac, scrunch_rows(cal.total.ac, row, size.nchan), true);
  check.done = true;
  return check;
}

}  // namespace pipeline
