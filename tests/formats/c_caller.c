/* The library's interface as a plain C program uses it: open, look at the
 * metadata, read every frame, close. */
#include <stdint.h>

#include "ravix_formats.h"

int64_t formats_c_read_all(const char* path, int8_t* out, uint64_t max_frames, uint32_t* nchan, uint32_t* nsig) {
  char error[RAVIX_FORMAT_ERROR_BYTES];
  ravix_open_options_t options = {0, 0, 0.0, 0};
  ravix_recording_t* rec = ravix_recording_open(path, &options, error);
  if (rec == NULL) return -1;
  const ravix_recording_info_t* info = ravix_recording_info(rec);
  *nchan = info->nchan;
  *nsig = info->nsig;
  int64_t total = 0;
  int64_t got;
  while (total < (int64_t)max_frames &&
         (got = ravix_recording_read(rec, out + total * info->nchan * info->nsig * 2, max_frames - (uint64_t)total,
                                     error)) > 0)
    total += got;
  ravix_recording_close(rec);
  return total;
}
