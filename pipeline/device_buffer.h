// The pipeline's names for the support layer's device array, stream and
// status check, while its stages move over to the support layer's own.
#ifndef RAVIX_PIPELINE_DEVICE_BUFFER_H
#define RAVIX_PIPELINE_DEVICE_BUFFER_H

#include "device_array.h"

namespace pipeline {

using gpu::check_cuda;
using gpu::Stream;
template <typename T>
using DeviceBuffer = gpu::DeviceArray<T>;

}  // namespace pipeline

#endif
