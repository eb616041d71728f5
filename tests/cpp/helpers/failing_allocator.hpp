#pragma once
// The allocation functions of a test executable that links this library (test only): the global
// operator new and delete replaced by ones that count every allocation of every thread and, once
// armed, fail one of them. A suite that reads or writes under a shortage of memory arms the Nth
// allocation, runs, and checks what it got for each N up to the count of a whole run.
//
// Every non-aligned form is replaced, the throwing and the nothrow, of one object and of an array,
// with every delete that frees them: a form left to the C++ library, or to AddressSanitizer's
// runtime (which supplies them all), would hand out a block that a replaced delete frees, or the
// other way round, which ASan reports as an alloc-dealloc mismatch. The aligned forms (for types
// aligned beyond __STDCPP_DEFAULT_NEW_ALIGNMENT__) stay the library's, new and delete together,
// and are neither counted nor failed.
namespace failing_allocator {

// Counts the allocations of every thread from zero again.
void reset_count() noexcept;
// The allocations made since reset_count, on every thread, failed ones included.
long count() noexcept;

// Arms one failure: the allocation `n` from now (0: the next one), on whichever thread makes it,
// fails: a throwing form throws std::bad_alloc, a nothrow form gives nullptr. Every other
// allocation is made. The calling thread is the arming thread.
void fail_allocation(long n) noexcept;
// Disarms: no allocation fails from now on. True where the armed one failed.
bool disarm() noexcept;
// Whether the allocation that failed last was made on the thread that armed it.
bool failed_on_arming_thread() noexcept;

}  // namespace failing_allocator
