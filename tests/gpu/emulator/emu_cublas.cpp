// The emulated cuBLAS: handles and the calls the library makes, each checked
// as cuBLAS documents it and run on the handle's stream by single-threaded
// OpenBLAS on the host copies of the device operands.
#include <cublas_api.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "emu.hpp"

using zykemu::Stream;
using cplx = std::complex<double>;

// The object behind cublasHandle_t. A handle belongs to one device and carries the settings that
// later calls read; enter looks the pointer up among the live handles before it reads any field.
struct cublasContext {
  int device = 0;
  cudaStream_t stream = nullptr;
  cublasPointerMode_t pointer_mode = CUBLAS_POINTER_MODE_HOST;
  cublasMath_t math_mode = CUBLAS_DEFAULT_MATH;
  void* workspace = nullptr;
  size_t workspace_bytes = 0;
};

extern "C" {
// Fortran interface: every argument goes by address, and each character argument adds a hidden
// length at the end, two here and four for trsm. The copy and scale routines take no characters
// and so have none.
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
            const int*, const double*, const int*, const double*, double*, const int*, size_t, size_t);
void zgemm_(const char*, const char*, const int*, const int*, const int*, const cplx*, const cplx*, const int*,
            const cplx*, const int*, const cplx*, cplx*, const int*, size_t, size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, size_t, size_t, size_t, size_t);
void ztrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const cplx*,
            const cplx*, const int*, cplx*, const int*, size_t, size_t, size_t, size_t);
void dcopy_(const int*, const double*, const int*, double*, const int*);
void zcopy_(const int*, const cplx*, const int*, cplx*, const int*);
void dscal_(const int*, const double*, double*, const int*);
void zscal_(const int*, const cplx*, cplx*, const int*);
}

namespace {

std::mutex handles_m;
std::set<cublasContext*>& handles() {
  // Allocated once and never freed, so the set is still there for handles destroyed while the
  // program's static objects are torn down.
  static auto* h = new std::set<cublasContext*>;
  return *h;
}

// The BLAS of each element type.
void gemm(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* al,
          const double* a, const int* lda, const double* b, const int* ldb, const double* be, double* c,
          const int* ldc) {
  // The two trailing ones are the lengths of ta and tb. The overloads on double and cplx let the
  // templates below call one name for either element type.
  dgemm_(ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, 1, 1);
}
void gemm(const char* ta, const char* tb, const int* m, const int* n, const int* k, const cplx* al,
          const cplx* a, const int* lda, const cplx* b, const int* ldb, const cplx* be, cplx* c, const int* ldc) {
  zgemm_(ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, 1, 1);
}
void trsm(const char* s, const char* u, const char* t, const char* d, const int* m, const int* n,
          const double* al, const double* a, const int* lda, double* b, const int* ldb) {
  dtrsm_(s, u, t, d, m, n, al, a, lda, b, ldb, 1, 1, 1, 1);
}
void trsm(const char* s, const char* u, const char* t, const char* d, const int* m, const int* n,
          const cplx* al, const cplx* a, const int* lda, cplx* b, const int* ldb) {
  ztrsm_(s, u, t, d, m, n, al, a, lda, b, ldb, 1, 1, 1, 1);
}
void copy(const int* n, const double* x, const int* ix, double* y, const int* iy) { dcopy_(n, x, ix, y, iy); }
void copy(const int* n, const cplx* x, const int* ix, cplx* y, const int* iy) { zcopy_(n, x, ix, y, iy); }
void scal(const int* n, const double* a, double* x, const int* ix) { dscal_(n, a, x, ix); }
void scal(const int* n, const cplx* a, cplx* x, const int* ix) { zscal_(n, a, x, ix); }

// Indexed by the numeric value of the operation: 0 none, 1 transpose, 2 conjugate transpose.
// Callers check the range 0 to 2 first.
const char kOp[] = {'N', 'T', 'C'};

// The checks every call on a handle makes: a live handle of the current
// device, a live stream of that device. STREAM receives the stream to run on.
cublasStatus_t enter(const char* name, cublasContext* h, Stream** stream) {
  const int dev = zykemu::current_device();
  // Comes ahead of the handle checks, so an injected failure or a lost device gives its status
  // whatever the handle is.
  if (const int g = zykemu::gate(name, dev)) return cublasStatus_t(g);
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(handles_m);
    // Looks up the pointer value without reading through it, so a handle already destroyed is
    // found out before its memory is touched.
    if (!handles().count(h)) {
      zykemu::fault(std::string(name) + ": handle " + std::to_string(reinterpret_cast<uintptr_t>(h)) +
                        " is not a live handle",
                    CUBLAS_STATUS_NOT_INITIALIZED, &status);
      return cublasStatus_t(status);
    }
  }
  if (h->device != dev) {
    zykemu::fault(std::string(name) + ": handle of device " + std::to_string(h->device) +
                      " used on device " + std::to_string(dev),
                  CUBLAS_STATUS_EXECUTION_FAILED, &status);
    return cublasStatus_t(status);
  }
  if (stream) {
    *stream = zykemu::stream_of(h->stream, dev, name, &status);
    if (!*stream) return cublasStatus_t(status);
  }
  return CUBLAS_STATUS_SUCCESS;
}

// A scalar read as the pointer mode says: a host value at the call, or a
// device value when the work runs (returned as the storage to read then).
template <class T>
cublasStatus_t scalar(const cublasContext* h, const T* p, const char* call, const char* name, T* value,
                      const T** device) {
  *device = nullptr;
  if (!p) return CUBLAS_STATUS_INVALID_VALUE;
  int status = 0;
  // In host mode the value is copied now, so the caller may reuse its variable as soon as the call
  // returns, even if the work is still queued. In device mode only the address is settled here;
  // reading it when the task runs lets earlier work on the stream still write the value.
  if (h->pointer_mode == CUBLAS_POINTER_MODE_HOST) {
    if (zykemu::host_operand_bad(p, sizeof(T), call, name, &status)) return cublasStatus_t(status);
    *value = *p;
    return CUBLAS_STATUS_SUCCESS;
  }
  *device = static_cast<const T*>(zykemu::device_storage(p, sizeof(T), h->device, call, name, &status));
  return *device ? CUBLAS_STATUS_SUCCESS : cublasStatus_t(status);
}

template <class T>
T* dev(const void* p, size_t bytes, const char* call, const char* name, int* status) {
  return static_cast<T*>(zykemu::device_storage(p, bytes, zykemu::current_device(), call, name, status));
}

// Checks everything at the call and queues only the multiplication: handle, sizes, scalars, then
// operands, so the first problem in that order decides the status. Success means queued, not
// finished.
template <class T>
cublasStatus_t gemm_call(const char* name, cublasContext* h, int ta, int tb, int m, int n, int k,
                         const T* alpha, const T* a, int lda, const T* b, int ldb, const T* beta, T* c,
                         int ldc) {
  Stream* s = nullptr;
  if (const cublasStatus_t e = enter(name, h, &s)) return e;
  if (ta < 0 || ta > 2 || tb < 0 || tb > 2 || m < 0 || n < 0 || k < 0) return CUBLAS_STATUS_INVALID_VALUE;
  // Rows and columns of A and B as stored, before the operation is applied. With ta = 1, m = 4 and
  // k = 3, A is stored 3 x 4, so lda must be at least 3.
  const int ar = ta == 0 ? m : k, ac = ta == 0 ? k : m, br = tb == 0 ? k : n, bc = tb == 0 ? n : k;
  if (lda < std::max(1, ar) || ldb < std::max(1, br) || ldc < std::max(1, m)) return CUBLAS_STATUS_INVALID_VALUE;
  T al{}, be{};
  const T *dal = nullptr, *dbe = nullptr;
  if (const cublasStatus_t e = scalar(h, alpha, name, "alpha", &al, &dal)) return e;
  if (const cublasStatus_t e = scalar(h, beta, name, "beta", &be, &dbe)) return e;
  int st = 0;
  // With k = 0 the product is empty and A and B are not read, so their extent is given as 0 bytes.
  // C is still checked and scaled by beta.
  const bool use_ab = k > 0;
  const T* ha = dev<const T>(a, use_ab ? zykemu::matrix_bytes(ar, ac, lda, sizeof(T)) : 0, name, "A", &st);
  if (!ha) return cublasStatus_t(st);
  const T* hb = dev<const T>(b, use_ab ? zykemu::matrix_bytes(br, bc, ldb, sizeof(T)) : 0, name, "B", &st);
  if (!hb) return cublasStatus_t(st);
  // The extent ends with the last column's last element, not its padding: m = 3, n = 2 and ldc = 5
  // with doubles is (1 x 5 + 3) x 8 = 64 bytes.
  T* hc = dev<T>(c, zykemu::matrix_bytes(m, n, ldc, sizeof(T)), name, "C", &st);
  if (!hc) return cublasStatus_t(st);
  if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
  // Captured by value, because the task can run after this function has returned and the BLAS
  // takes the addresses of these sizes. The operands themselves are not copied: their allocations
  // must live until the task has run.
  zykemu::submit(s, [=] {
    const T x = dal ? *dal : al, y = dbe ? *dbe : be;
    const int kk = std::max(k, 0);
    const char cta = kOp[ta], ctb = kOp[tb];
    gemm(&cta, &ctb, &m, &n, &kk, &x, ha, &lda, hb, &ldb, &y, hc, &ldc);
  });
  return CUBLAS_STATUS_SUCCESS;
}

template <class T>
cublasStatus_t trsm_call(const char* name, cublasContext* h, int side, int uplo, int ta, int diag, int m,
                         int n, const T* alpha, const T* a, int lda, T* b, int ldb) {
  Stream* s = nullptr;
  if (const cublasStatus_t e = enter(name, h, &s)) return e;
  if (side < 0 || side > 1 || uplo < 0 || uplo > 1 || ta < 0 || ta > 2 || diag < 0 || diag > 1 || m < 0 || n < 0)
    return CUBLAS_STATUS_INVALID_VALUE;
  // The order of the triangular matrix: it stands to the left of the m x n matrix B with side 0,
  // so m, and to the right with side 1, so n.
  const int ka = side == 0 ? m : n;
  if (lda < std::max(1, ka) || ldb < std::max(1, m)) return CUBLAS_STATUS_INVALID_VALUE;
  T al{};
  const T* dal = nullptr;
  if (const cublasStatus_t e = scalar(h, alpha, name, "alpha", &al, &dal)) return e;
  int st = 0;
  const T* ha = dev<const T>(a, zykemu::matrix_bytes(ka, ka, lda, sizeof(T)), name, "A", &st);
  if (!ha) return cublasStatus_t(st);
  T* hb = dev<T>(b, zykemu::matrix_bytes(m, n, ldb, sizeof(T)), name, "B", &st);
  if (!hb) return cublasStatus_t(st);
  if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
  zykemu::submit(s, [=] {
    const T x = dal ? *dal : al;
    // The letters repeat with other meanings: L is left for the side but lower for the triangle,
    // and U is upper for the triangle but unit for the diagonal.
    const char cs = side == 0 ? 'L' : 'R', cu = uplo == 0 ? 'L' : 'U', ct = kOp[ta], cd = diag == 0 ? 'N' : 'U';
    trsm(&cs, &cu, &ct, &cd, &m, &n, &x, ha, &lda, hb, &ldb);
  });
  return CUBLAS_STATUS_SUCCESS;
}

template <class T>
cublasStatus_t copy_call(const char* name, cublasContext* h, int n, const T* x, int incx, T* y, int incy) {
  Stream* s = nullptr;
  if (const cublasStatus_t e = enter(name, h, &s)) return e;
  // An empty copy succeeds without a look at the vectors, though the handle has been checked by
  // then.
  if (n <= 0) return CUBLAS_STATUS_SUCCESS;
  int st = 0;
  // The extent depends on the size of the stride, not its sign: n = 4 and incx = -2 with doubles
  // is (3 x 2 + 1) x 8 = 56 bytes from the lowest address.
  const T* hx = dev<const T>(x, zykemu::vector_bytes(n, incx, sizeof(T)), name, "x", &st);
  if (!hx) return cublasStatus_t(st);
  T* hy = dev<T>(y, zykemu::vector_bytes(n, incy, sizeof(T)), name, "y", &st);
  if (!hy) return cublasStatus_t(st);
  // The BLAS addresses a negative stride from the far end, as cuBLAS does.
  zykemu::submit(s, [=] { copy(&n, hx, &incx, hy, &incy); });
  return CUBLAS_STATUS_SUCCESS;
}

template <class T>
cublasStatus_t scal_call(const char* name, cublasContext* h, int n, const T* alpha, T* x, int incx) {
  Stream* s = nullptr;
  if (const cublasStatus_t e = enter(name, h, &s)) return e;
  T al{};
  const T* dal = nullptr;
  // Read before the test for an empty vector, so a null alpha is an error even with n = 0.
  if (const cublasStatus_t e = scalar(h, alpha, name, "alpha", &al, &dal)) return e;
  // Unlike in copy_call, a zero or negative stride leaves the vector as it is.
  if (n <= 0 || incx <= 0) return CUBLAS_STATUS_SUCCESS;
  int st = 0;
  T* hx = dev<T>(x, zykemu::vector_bytes(n, incx, sizeof(T)), name, "x", &st);
  if (!hx) return cublasStatus_t(st);
  zykemu::submit(s, [=] {
    const T v = dal ? *dal : al;
    scal(&n, &v, hx, &incx);
  });
  return CUBLAS_STATUS_SUCCESS;
}

// A strided matrix copy between host and device: TO_DEVICE says which side
// is on the device. SYNC waits for it; otherwise it runs on STREAM.
cublasStatus_t matrix_copy(const char* name, bool to_device, bool sync, cudaStream_t stream, int rows, int cols,
                           int elem, const void* a, int lda, void* b, int ldb) {
  const int devno = zykemu::current_device();
  if (const int g = zykemu::gate(name, devno)) return cublasStatus_t(g);
  if (rows < 0 || cols < 0 || elem <= 0 || lda <= 0 || ldb <= 0 || lda < rows || ldb < rows)
    return CUBLAS_STATUS_INVALID_VALUE;
  int st = 0;
  Stream* s = zykemu::stream_of(stream, devno, name, &st);
  if (!s) return cublasStatus_t(st);
  const size_t sa = zykemu::matrix_bytes(rows, cols, lda, elem), sb = zykemu::matrix_bytes(rows, cols, ldb, elem);
  const void* from;
  void* to;
  if (to_device) {
    if (zykemu::host_operand_bad(a, sa, name, "A", &st)) return cublasStatus_t(st);
    from = a;
    to = zykemu::device_storage(b, sb, devno, name, "B", &st);
  } else {
    from = zykemu::device_storage(a, sa, devno, name, "A", &st);
    // Returns before B is examined, so the status is that of the first operand at fault.
    if (!from) return cublasStatus_t(st);
    if (zykemu::host_operand_bad(b, sb, name, "B", &st)) return cublasStatus_t(st);
    to = b;
  }
  if (!to || !from) return cublasStatus_t(st);
  if (rows == 0 || cols == 0) return CUBLAS_STATUS_SUCCESS;
  const uint64_t pos = zykemu::submit(s, [=] {
    // Goes column by column and moves only the rows x elem bytes in use, leaving the padding of
    // the target alone. With rows = 2, elem = 8, lda = 3 and ldb = 4, column 1 moves 16 bytes from
    // offset 24 to offset 32. The cast of j makes the offset arithmetic wider than int.
    for (int j = 0; j < cols; ++j)
      std::memcpy(static_cast<char*>(to) + size_t(j) * ldb * elem,
                  static_cast<const char*>(from) + size_t(j) * lda * elem, size_t(rows) * elem);
  });
  // Waits only up to this copy's own position; on the deferred schedule this wait is also what
  // releases the queue to run.
  if (sync) s->wait_for(pos);
  return CUBLAS_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

cublasStatus_t cublasCreate_v2(cublasHandle_t* handle) {
  if (!handle) return CUBLAS_STATUS_INVALID_VALUE;
  // Tested ahead of gate, so a missing driver gives cuBLAS's own status rather than the run time's
  // 35.
  if (!zykemu::config().driver || zykemu::config().devices == 0) return CUBLAS_STATUS_NOT_INITIALIZED;
  const int dev = zykemu::current_device();
  if (const int g = zykemu::gate("cublasCreate_v2", dev)) return cublasStatus_t(g);
  auto* h = new cublasContext;
  h->device = dev;
  {
    std::lock_guard<std::mutex> lock(handles_m);
    handles().insert(h);
  }
  // Balanced by the -1 in cublasDestroy_v2; a handle that is not destroyed counts as left over at
  // the exit.
  zykemu::count_handle(1);
  *handle = h;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasDestroy_v2(cublasHandle_t handle) {
  if (const int g = zykemu::gate("cublasDestroy_v2", zykemu::current_device())) return cublasStatus_t(g);
  {
    std::lock_guard<std::mutex> lock(handles_m);
    // Erasing under the lock lets exactly one caller go on to the delete; a second destroy of the
    // same handle, or of a null one, ends here.
    if (!handles().erase(handle)) return CUBLAS_STATUS_NOT_INITIALIZED;
  }
  int st = 0;
  // Waits for the work queued on the handle's present stream. The stream must still be live: with
  // one already destroyed, stream_of reports a fault.
  if (Stream* s = zykemu::stream_of(handle->stream, handle->device, "cublasDestroy_v2", &st)) s->drain();
  zykemu::count_handle(-1);
  delete handle;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetVersion_v2(cublasHandle_t handle, int* version) {
  if (const cublasStatus_t e = enter("cublasGetVersion_v2", handle, nullptr)) return e;
  if (!version) return CUBLAS_STATUS_INVALID_VALUE;
  *version = CUBLAS_VERSION;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetStream_v2(cublasHandle_t handle, cudaStream_t stream) {
  if (const cublasStatus_t e = enter("cublasSetStream_v2", handle, nullptr)) return e;
  int st = 0;
  // Validated before it is stored, so a rejected stream leaves the old one in place. Null is
  // accepted and means the default stream.
  if (!zykemu::stream_of(stream, handle->device, "cublasSetStream_v2", &st)) return cublasStatus_t(st);
  // Applies to later calls; work already queued stays on the stream it was submitted to.
  handle->stream = stream;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetStream_v2(cublasHandle_t handle, cudaStream_t* stream) {
  if (const cublasStatus_t e = enter("cublasGetStream_v2", handle, nullptr)) return e;
  if (!stream) return CUBLAS_STATUS_INVALID_VALUE;
  *stream = handle->stream;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetWorkspace_v2(cublasHandle_t handle, void* workspace, size_t bytes) {
  if (const cublasStatus_t e = enter("cublasSetWorkspace_v2", handle, nullptr)) return e;
  if (bytes > 0 && (!workspace || reinterpret_cast<uintptr_t>(workspace) % 256 != 0))
    return CUBLAS_STATUS_INVALID_VALUE;
  handle->workspace = workspace;
  handle->workspace_bytes = bytes;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t mode) {
  if (const cublasStatus_t e = enter("cublasSetPointerMode_v2", handle, nullptr)) return e;
  if (mode != CUBLAS_POINTER_MODE_HOST && mode != CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_INVALID_VALUE;
  handle->pointer_mode = mode;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t* mode) {
  if (const cublasStatus_t e = enter("cublasGetPointerMode_v2", handle, nullptr)) return e;
  if (!mode) return CUBLAS_STATUS_INVALID_VALUE;
  *mode = handle->pointer_mode;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetMathMode(cublasHandle_t handle, cublasMath_t mode) {
  if (const cublasStatus_t e = enter("cublasSetMathMode", handle, nullptr)) return e;
  handle->math_mode = mode;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetMatrix(int rows, int cols, int elem, const void* a, int lda, void* b, int ldb) {
  // The null stream selects the default one, which orders with every stream of the device, so the
  // copy follows the work queued on them before.
  return matrix_copy("cublasSetMatrix", true, true, nullptr, rows, cols, elem, a, lda, b, ldb);
}
cublasStatus_t cublasGetMatrix(int rows, int cols, int elem, const void* a, int lda, void* b, int ldb) {
  return matrix_copy("cublasGetMatrix", false, true, nullptr, rows, cols, elem, a, lda, b, ldb);
}
cublasStatus_t cublasSetMatrixAsync(int rows, int cols, int elem, const void* a, int lda, void* b, int ldb,
                                    cudaStream_t stream) {
  // Returns with the copy only queued: the host matrix A must stay valid and unchanged until the
  // stream has run it.
  return matrix_copy("cublasSetMatrixAsync", true, false, stream, rows, cols, elem, a, lda, b, ldb);
}
cublasStatus_t cublasGetMatrixAsync(int rows, int cols, int elem, const void* a, int lda, void* b, int ldb,
                                    cudaStream_t stream) {
  // B is sure to hold the data only once the stream has been waited for.
  return matrix_copy("cublasGetMatrixAsync", false, false, stream, rows, cols, elem, a, lda, b, ldb);
}

cublasStatus_t cublasDcopy_v2(cublasHandle_t h, int n, const double* x, int incx, double* y, int incy) {
  // The name passed on is what gate matches against ZYKEMU_FAIL and what fault messages show, so
  // it should stay equal to the function's own.
  return copy_call("cublasDcopy_v2", h, n, x, incx, y, incy);
}
cublasStatus_t cublasZcopy_v2(cublasHandle_t h, int n, const cuDoubleComplex* x, int incx, cuDoubleComplex* y,
                              int incy) {
  // cuDoubleComplex and std::complex<double> both hold the real part and then the imaginary part
  // as doubles, so the pointers can be cast without copying.
  return copy_call("cublasZcopy_v2", h, n, reinterpret_cast<const cplx*>(x), incx, reinterpret_cast<cplx*>(y),
                   incy);
}
cublasStatus_t cublasDscal_v2(cublasHandle_t h, int n, const double* alpha, double* x, int incx) {
  return scal_call("cublasDscal_v2", h, n, alpha, x, incx);
}
cublasStatus_t cublasZscal_v2(cublasHandle_t h, int n, const cuDoubleComplex* alpha, cuDoubleComplex* x,
                              int incx) {
  return scal_call("cublasZscal_v2", h, n, reinterpret_cast<const cplx*>(alpha), reinterpret_cast<cplx*>(x), incx);
}

cublasStatus_t cublasDgemm_v2(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                              const double* alpha, const double* a, int lda, const double* b, int ldb,
                              const double* beta, double* c, int ldc) {
  return gemm_call("cublasDgemm_v2", h, int(ta), int(tb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
cublasStatus_t cublasZgemm_v2(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                              const cuDoubleComplex* alpha, const cuDoubleComplex* a, int lda,
                              const cuDoubleComplex* b, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* c,
                              int ldc) {
  return gemm_call("cublasZgemm_v2", h, int(ta), int(tb), m, n, k, reinterpret_cast<const cplx*>(alpha),
                   reinterpret_cast<const cplx*>(a), lda, reinterpret_cast<const cplx*>(b), ldb,
                   reinterpret_cast<const cplx*>(beta), reinterpret_cast<cplx*>(c), ldc);
}
cublasStatus_t cublasDtrsm_v2(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo,
                              cublasOperation_t ta, cublasDiagType_t diag, int m, int n, const double* alpha,
                              const double* a, int lda, double* b, int ldb) {
  return trsm_call("cublasDtrsm_v2", h, int(side), int(uplo), int(ta), int(diag), m, n, alpha, a, lda, b, ldb);
}
cublasStatus_t cublasZtrsm_v2(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo,
                              cublasOperation_t ta, cublasDiagType_t diag, int m, int n,
                              const cuDoubleComplex* alpha, const cuDoubleComplex* a, int lda, cuDoubleComplex* b,
                              int ldb) {
  // Alpha is cast like the operands; whether it is a host or a device address is decided later by
  // the handle's pointer mode.
  return trsm_call("cublasZtrsm_v2", h, int(side), int(uplo), int(ta), int(diag), m, n,
                   reinterpret_cast<const cplx*>(alpha), reinterpret_cast<const cplx*>(a), lda,
                   reinterpret_cast<cplx*>(b), ldb);
}

}  // extern "C"
