// Page-locked host memory (cudaMallocHost, cudaHostAlloc) and the checking
// mode for programs that read the result of an asynchronous copy before
// synchronising with it.
//
// With RAVIX_HOSTGPU_CHECK_SYNC=1 in the environment, page-locked memory is
// mapped twice: the program's view, and a second view through which the
// streams' copies read and write it. The pages that an asynchronous
// device-to-host copy writes are made inaccessible in the program's view from
// the moment the copy is enqueued until a synchronising call covers it; a
// touch of them in between stops the program with a message naming the
// address and the stream.
#ifndef RAVIX_HOSTGPU_STREAM_CHECK_H
#define RAVIX_HOSTGPU_STREAM_CHECK_H

#include <cstddef>
#include <functional>

#include "stream.h"

namespace ravix_host {

cudaError_t allocate_page_locked(void** ptr, size_t size);
cudaError_t free_page_locked(void* ptr);
// True when [p, p + n) lies within one page-locked allocation.
bool is_page_locked(const void* p, size_t n);
// The address through which a stream's copy reaches `p`: the second view of
// page-locked memory in the checking mode, else `p` itself.
void* stream_view(void* p);
const void* stream_view(const void* p);

bool checking_sync();
// Makes the pages of [dst, dst + n) that it covers inaccessible until a
// synchronising call covers `copy`, the copy on `stream` that writes them.
void begin_copy_check(void* dst, size_t n, cudaStream_t stream, const WorkPoint& copy);
// Ends the checks on the copies that `covered(stream_id, ticket)` says a
// synchronising call has covered.
void end_copy_checks(const std::function<bool(uint64_t, Ticket)>& covered);

}  // namespace ravix_host

#endif
