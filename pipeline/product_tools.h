// The correlator product files of the calibration chain, and the product
// tools run on them: a sum of the per-block integrations and a frequency
// scrunch of the total, each checked against the pipeline's own sums.
#ifndef RAVIX_PIPELINE_PRODUCT_TOOLS_H
#define RAVIX_PIPELINE_PRODUCT_TOOLS_H

#include <string>

#include "calibration_chain.h"
#include "run_record.h"

namespace pipeline {

struct ProductCheck {
  bool done = false;              // both tools ran and their outputs were read
  double sum_max_difference = 0;  // tool's total against the pipeline's, largest |difference|
  double scrunch_max_relative = 0;  // tool's scrunched AC against the pipeline's sums
};

ProductCheck run_product_tools(const ObservationSize &size, const CalibrationResult &cal, RunRecord &record,
                               const std::string &tools_dir);

}  // namespace pipeline

#endif
