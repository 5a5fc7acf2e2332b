// The diagnostic plots of one recording.
#ifndef RAVIX_VOLTPLOT_DIAGNOSTICS_H
#define RAVIX_VOLTPLOT_DIAGNOSTICS_H

#include "options.h"
#include "voltage_file.h"

// Draws every plot the options ask for from the voltages read (at most
// 2^31 - 1 time samples, of the shape in options); returns false after an
// "ERROR: " line.
bool draw_diagnostics(const VoltplotOptions &options, const Voltages &voltages);

#endif
