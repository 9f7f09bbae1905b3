// The GPU layer's entries put into the table the layers below it call. In
// a file of its own: a test program that wraps one of them (--wrap) gets its
// wrapper into the table.
// Without the GPU software linked the loader's check, pinned host memory
// and the device regions keep the table's answers of a program without GPUs.
#include "exec/threads/threads.hpp"
#include "gpu/host_memory.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/software.hpp"
#include "gpu/tasks.hpp"

namespace zyk {

void install_gpu_entries() {
  GpuEntries& e = gpu_entries;
  // Filled once, before any other thread reads it; a later start only reads.
  if (e.gpupar == zyk__gpupar_) return;
#if ZYK_HAVE_CUDA
  e.checkGPUSW = zyk__checkGPUSW;
  e.getgpu1 = zyk__getgpu1;
  e.cublascreate = zyk__cublascreate_;
  e.cudaHostAlloc = zyk__cudaHostAlloc;
  e.cudaHostRegister = zyk__cudaHostRegister;
  e.cudaHostUnregister = zyk__cudaHostUnregister;
  e.cudaFreeHost = zyk__cudaFreeHost;
  e.gpu_memory_view = gpu_memory_view;
#endif
  e.checkCublas = zyk__checkCublas;
  e.gpuini = zyk__gpuini_;
  e.gpuend = zyk__gpuend_;
  e.nvmlend = zyk__nvmlend_;
  e.nvml_index = nvml_index;
  e.gpupar = zyk__gpupar_;
  e.gpurun = zyk__gpurun_;
  e.gpusyn = zyk__gpusyn_;
  e.collect_batch = gpu::collect_batch;
  auto task = [](auto* f) { return reinterpret_cast<zyk_gpu_task_t>(f); };
  e.rscumm = task(zyk__rscumm_);
  e.cscumm = task(zyk__cscumm_);
  e.rscums = task(zyk__rscums_);
  e.cscums = task(zyk__cscums_);
  e.rscutrs = task(zyk__rscutrs_);
  e.cscutrs = task(zyk__cscutrs_);
  e.rscubf = task(zyk__rscubf_);
  e.chcubf = task(zyk__chcubf_);
  e.cscubf = task(zyk__cscubf_);
  e.rncubf = task(zyk__rncubf_);
  e.cncubf = task(zyk__cncubf_);
  register_thread_kind(kGpuKind, gpu::fork_gpu_threads, gpu::kill_gpu_threads);
}

}  // namespace zyk
