#include <sys/stat.h>

#include "graftel.h"

// A directory is not a data file: opening one for reading succeeds but
// yields no values, so it is not accepted as an input file.
extern "C" int check_file_exists(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}
