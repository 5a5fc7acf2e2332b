// Histograms of the real (upper panel) and imaginary (lower panel) sample
// values of one antenna.
#include "plot_common.h"

#include <algorithm>
#include <cpgplot.h>
#include <cstdio>
#include <vector>

namespace {

// Layout of one of the two panels; name and title are borrowed pointers, so the Title buffer must
// outlive the Panel.
struct Panel {
  const char *name;
  float top;             // upper end of the count axis
  float plain_bottom;    // viewport of the plain layout
  float plain_top;
  float labelled_bottom; // viewport of the labelled layout
  float labelled_top;
  const char *plain_box;
  const char *labelled_xbox;
  const char *xlabel;
  const char *title;
};

void format_title(ravix_util::Title &title, const ravix_util_t *ctx) {
  if (ctx->chan_start < 0)
    snprintf(title.data(), title.size(), "Module %d Histogram, all channels", ctx->module_id);
  else if (static_cast<unsigned>(ctx->chan_start) == ctx->chan_end)
    snprintf(title.data(), title.size(), "Module %d Histogram, channel %d", ctx->module_id,
             ctx->chan_start);
  else
    snprintf(title.data(), title.size(), "Module %d Histogram, channels %d to %d", ctx->module_id,
             ctx->chan_start, static_cast<int>(ctx->chan_end));
}

// Plain panels carry their name in large letters inside the box; labelled
// panels get axis labels and the name after the dashed zero line.
void frame_panel(const Panel &p, const ravix_util_t *ctx) {
  cpgswin(-128.0f, 128.0f, 0.0f, p.top);
  if (ctx->plain) {
    cpgsvp(0.0f, 1.0f, p.plain_bottom, p.plain_top);
    cpgbox(p.plain_box, 0.0f, 0, p.plain_box, 0.0f, 0);
    cpgsch(3.0f);
    cpgmtxt("T", -2.0f, 0.05f, 0.0f, p.name);
    cpgsch(1.0f);
  } else {
    cpgsvp(0.1f, 0.9f, p.labelled_bottom, p.labelled_top);
    cpgbox(p.labelled_xbox, 0.0f, 0, "BCNST", 0.0f, 0);
    cpglab(p.xlabel, "Count", p.title);
  }
  cpgsls(2);
  cpgslw(2);
  cpgmove(0.0f, 0.0f);
  cpgdraw(0.0f, p.top);
  // Back to solid lines before the caller draws the bins; the line width stays at 2 until the
  // caller sets it.
  cpgsls(1);
  if (!ctx->plain) cpgmtxt("T", -2.2f, 0.05f, 0.0f, p.name);
}

}  // namespace

extern "C" void ravix_plot_histogram(const unsigned *hist, const ravix_util_t *ctx) {
  cpgeras();
  const unsigned nbin = ctx->nbin;
  // nbin must be a nonzero divisor of 256 for the bars to line up with the counted values: 64 bins
  // are 4 wide, and bin 3 starts at 12 - 128 = -116.
  const unsigned width = 256 / nbin;
  std::vector<float> x(nbin), re(nbin), im(nbin);
  float max_re = 0.0f, max_im = 0.0f;
  bool all_zero = true;
  for (unsigned i = 0; i < nbin; ++i) {
    x[i] = static_cast<float>(i * width) - 128.0f;
    re[i] = static_cast<float>(hist[i]);
    // The second half of hist holds the imaginary counts, so it needs 2 * nbin entries.
    im[i] = static_cast<float>(hist[nbin + i]);
    max_re = std::max(max_re, re[i]);
    max_im = std::max(max_im, im[i]);
    // Samples of value 0 fall in the bin that starts at 0, bin 128 of 256, so counts there do not
    // clear the flag.
    if (x[i] != 0.0f && (hist[i] != 0 || hist[nbin + i] != 0)) all_zero = false;
  }
  ravix_util::Title title;
  format_title(title, ctx);
  // The factor 1.1 leaves space above the highest bar: a maximum of 200 gives a top of 220.
  const Panel real{"Real", static_cast<float>(1.1 * max_re), 0.5f, 1.0f, 0.5f, 0.9f,
                   "BC", "BCST", "", title.data()};
  const Panel imag{"Imag", static_cast<float>(1.1 * max_im), 0.0f, 0.5f, 0.1f, 0.5f,
                   "BNC", "BCNST", "State", ""};
  const int n = static_cast<int>(nbin);

  cpgbbuf();
  cpgsci(1);
  frame_panel(real, ctx);
  cpgsci(2);
  cpgslw(3);
  // With false, PGPLOT takes x as the left edges of the bins, as computed above, not their
  // centres.
  cpgbin(n, x.data(), re.data(), false);
  cpgslw(1);
  cpgsci(1);
  // These heights are in the real panel's counts, so the markers must come before frame_panel sets
  // the window for the imaginary one.
  ravix_util::draw_lock_markers(ctx, 0.0f, 0.0f, 0.5f * real.top);

  frame_panel(imag, ctx);
  cpgslw(3);
  cpgsci(3);
  cpgbin(n, x.data(), im.data(), false);
  cpgsci(1);
  cpgslw(1);
  if (all_zero) {
    cpgsch(6.0f);
    ravix_util::draw_marker(0.0f, 0.5f * imag.top, "All Data Zero");
    cpgsch(1.0f);
  }
  cpgebuf();
}
