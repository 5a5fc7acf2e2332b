// The diagnostic plots of one voltage file.
#ifndef RAVIX_VOLTPLOT_DIAGNOSTICS_H
#define RAVIX_VOLTPLOT_DIAGNOSTICS_H

#include "options.h"

#include <cstdint>
#include <vector>

// Draws every plot the options ask for from nsamp whole time samples;
// returns false after an "ERROR: " line.
bool draw_diagnostics(const VoltplotOptions &options, std::vector<int8_t> &voltages, unsigned nsamp);

#endif
