// The calibration's results as CSV tables in products/, for spreadsheets
// and data-frame libraries: each antenna's delay, each antenna's bandpass,
// and every excision window that the spectral-kurtosis excision zeroed.
#ifndef RAVIX_PIPELINE_PRODUCT_TABLES_H
#define RAVIX_PIPELINE_PRODUCT_TABLES_H

#include <string>

#include "calibration_chain.h"
#include "run_record.h"

namespace pipeline {

// The tables' text, a header row naming each column and its unit first.
std::string delay_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal);
std::string bandpass_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal);
std::string excision_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal);

// Writes the three tables (products/delays.csv, bandpasses.csv,
// excision.csv). A table that cannot be written whole leaves no file, is
// not listed, and is noted as a problem of the run.
void write_product_tables(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal,
                          RunRecord &record);

}  // namespace pipeline

#endif
