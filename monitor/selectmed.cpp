#include <utility>

#include "graftel.h"

// Quickselect of the k-th smallest of arr[1..count] (rank from 1): each pass
// orders the first, middle and last elements of the active range, partitions
// around the median of the three and keeps the side holding rank k.
extern "C" float selectmed(uint64_t k, uint64_t count, float *arr) {
  uint64_t low = 1;
  uint64_t high = count;
  for (;;) {
    if (high <= low + 1) {
      if (high == low + 1 && arr[high] < arr[low]) std::swap(arr[low], arr[high]);
      return arr[k];
    }
    std::swap(arr[(low + high) >> 1], arr[low + 1]);
    if (arr[low] > arr[high]) std::swap(arr[low], arr[high]);
    if (arr[low + 1] > arr[high]) std::swap(arr[low + 1], arr[high]);
    if (arr[low] > arr[low + 1]) std::swap(arr[low], arr[low + 1]);
    uint64_t i = low + 1;
    uint64_t j = high;
    const float pivot = arr[low + 1];
    for (;;) {
      do ++i; while (arr[i] < pivot);
      do --j; while (arr[j] > pivot);
      if (j < i) break;
      std::swap(arr[i], arr[j]);
    }
    arr[low + 1] = arr[j];
    arr[j] = pivot;
    if (j >= k) high = j - 1;
    if (j <= k) low = i;
  }
}
