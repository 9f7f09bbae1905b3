// Named words of the integer and real run-time state blocks zykdat_ and
// zykdr8_. Words 0-511 of both carry no state.
#pragma once

#include "zykdefc.h"

namespace zyk {

namespace dat {
inline constexpr int CUR_ROUTINE = 512;      // current routine id
inline constexpr int NENTRY = 513;           // routine-stack depth
inline constexpr int STACK = 513;            // stack entry i (1..356) at STACK + i
inline constexpr int STACK_MAX = 356;
inline constexpr int USER_ENTRY = 870;       // 15 user routine addresses, ids 133-147
inline constexpr int NEQTIL = 940;           // tile side handed to the CPU multiply tasks
inline constexpr int NEQTIL_COLS = 943;      //   and the tiles' width when they are not square (0)
inline constexpr int ISCRAT = 941;           // multiply scratch: word offset from the real base
inline constexpr int LENAUX = 942;           //   and its length per task (slice of node k at
                                             //   ISCRAT + k*LENAUX)
inline constexpr int ARG_ECHO = 949;         // 949-958 argument echo of the current call
inline constexpr int MM_CASE = 955;          //   zykmm_: the product chosen, 0 none
inline constexpr int DETAIL = ZYK_DAT_DETAIL;  // integer error detail Di at DETAIL + i (1..9)
inline constexpr int NAME_LEN = 968;         // length of the text in the current-name field
inline constexpr int NCALLED = 969;          // number of distinct routine ids called
inline constexpr int NUSERNAMES = 970;       // user names pushed with zykpsh_
inline constexpr int CALL_ORDER = 971;       // slot n (first-call order) at CALL_ORDER + n
inline constexpr int CALLS_PARENT = 2707;    // calls of id k by the caller's thread at + k
inline constexpr int CALLS_WORKER = 4443;    // calls of id k by worker threads at + k
inline constexpr int KERNEL_COUNTS = 6180;   // 6180-6377, 9 words per kernel id 574-595
inline constexpr int MAX_NEQ = 6378;         // largest equations, half-bandwidth, vectors
inline constexpr int MAX_HBW = 6379;
inline constexpr int MAX_NVEC = 6380;
inline constexpr int MAXMD_RUN = 6381;       // pool size at the end of the tables
inline constexpr int MAXCPU_RUN = 6382;      // MAXCPU at the end of the tables
inline constexpr int TIMEOUT = 6383;         // run timeout in seconds (kept)
inline constexpr int BUF_SIZING = 6384;      // 6384-6386
inline constexpr int XFER_SYNC_READ = 6387;  // transfer counts by file kind t at + t
inline constexpr int XFER_ASYNC_READ = 6395;
inline constexpr int XFER_SYNC_WRITE = 6403;
inline constexpr int XFER_ASYNC_WRITE = 6411;
inline constexpr int CHAN_DIRECT_READ = 6420;  // transfer counts by channel c at + c
inline constexpr int CHAN_DIRECT_WRITE = 6520;
inline constexpr int CHAN_THREAD_READ = 6620;
inline constexpr int CHAN_THREAD_WRITE = 6720;
inline constexpr int SUB_SEQ_WRITE = 6820;   // submatrix sequential-writing flag
inline constexpr int CPUPID = 6820;          // CPUPID(n) at CPUPID + n; (1) the process id
inline constexpr int BINDINGS = 7077;        // 7077-7476 thread bindings
inline constexpr int CPU_BINDING = 7077;     // binding of CPU thread n (0..255) at + n
inline constexpr int CPU_BINDING_MAX = 255;
inline constexpr int IOPID = 7332;           // kernel thread id of I/O thread k at + k
inline constexpr int IO_BINDING = 7432;      // binding of I/O thread k (1..10) at + k
inline constexpr int IO_BINDING_MAX = 10;    //   (word 7443 starts the I/O CPU range)
inline constexpr int IO_CPU_FIRST = 7443;    // CPU range of the I/O threads
inline constexpr int IO_CPU_LAST = 7444;
inline constexpr int GPUPID = 7445;          // kernel thread ids of the GPU threads
inline constexpr int GPU_DEVICE = 7476;      // CUDA device number of GPU slot s at + s
inline constexpr int GPU_RECORDS = 7477;     // 7477-9572 GPU device records (kept)
inline constexpr int GPU_RECORDS_END = 9572;
inline constexpr int GPU_CPU_RANGE = 8901;   // first/last CPU of GPU g at + 2(g-1), + 2(g-1) + 1
inline constexpr int NODE_FREE = 9445;       // free bytes of NUMA node n (0..127) at + n
inline constexpr int NODE_FREE_MAX = 128;
inline constexpr int SEMHIST_N = 9573;       // entries in the semaphore history
inline constexpr int MDADDR = 9575;          // start address of the memory pool
inline constexpr int SEM_STATS_ADDR = 9578;  // addresses of locks in ZYKSEM
inline constexpr int SEM_RECIO_ADDR = 9579;
inline constexpr int SEM_IO_ADDR = 9580;
inline constexpr int SEM_EVENT_ADDR = 9581;
inline constexpr int EVDIAG = 9582;          // progress-event condition in use (0/1)
inline constexpr int CHCPUS = 9583;          // CPU worker threads started
inline constexpr int CPTASKS = 9584;         // CPU tasks posted, not yet collected
inline constexpr int NWAIT = 9585;           // threads waiting on a progress event
inline constexpr int SPINNING = 9586;        // 1 while the workers spin
inline constexpr int IORUN = 9588;           // I/O threads running
inline constexpr int NQUEUES = 9589;         // I/O queues started
inline constexpr int NQTHREADS = 9590;       // I/O threads per queue
inline constexpr int IQSV_LAST = 9591;       // stripe code of the file opened last
inline constexpr int WAIT_QUEUE = 9592;      // queue the caller's thread waits for
inline constexpr int WAIT_TASK = 9593;       // task the caller's thread waits for
inline constexpr int DIO_BLOCK = 9594;       // direct-I/O block size in bytes
inline constexpr int MAX_IO_BYTES = 9595;    // largest byte count of one read or write
inline constexpr int DIO_DISK_ALIGN = 9596;  // direct-I/O alignment of disk offsets
inline constexpr int DIO_MEM_ALIGN = 9597;   // direct-I/O alignment of memory addresses
inline constexpr int GPRUN = 9598;           // GPU threads running
inline constexpr int GPU_TASKS = 9599;       // GPU tasks posted
inline constexpr int GPU_WORK = 9600;        // work word of the GPU threads
inline constexpr int CUBLAS_VERSION = 9602;
inline constexpr int GPUEND = 9603;          // value of ZYKGPUEND (kept)
inline constexpr int IMMRUN = 9604;          // CPU/GPU split state: multiplies,
inline constexpr int ITRRUN = 9605;          //   triangular solves,
inline constexpr int ITMRUN = 9606;          //   triangular multiplies
inline constexpr int INISEM = 9607;          // semaphore table made (counter)
inline constexpr int GPU_USABLE = 9609;      // GPU software usable (kept)
inline constexpr int KEPT_9610 = 9610;       // not used, kept
inline constexpr int GPU_LIBS = 9611;        // GPU libraries present (kept)
inline constexpr int NUMA_LIB = 9612;        // NUMA library present (kept)
inline constexpr int MAX_FD = 9613;          // entries in the descriptor table
inline constexpr int NPAGEFILES = 9614;      // page files made in this run
inline constexpr int MMDFIRST = 9615;        // region held back by a smaller MAXMD
inline constexpr int MMDLAST = 9616;
inline constexpr int MDSIZE = 9617;          // words of the pool when made
inline constexpr int MAXMD_LASTSTART = 9618; // MAXMD at the last memory start
inline constexpr int MDHIGH = 9619;          // regions carved from the high end
inline constexpr int USRHOLDER = 9621;       // node inside zykone_, -1 none
inline constexpr int RECIO_HOLDER = 9622;    // node holding the record-I/O lock, -1 none
inline constexpr int CALLTRACE = 9623;       // call-trace switch
inline constexpr int MALTOT = 9625;          // bytes of recorded system allocations
inline constexpr int MALCNT = 9626;          // number of recorded system allocations
inline constexpr int MDLIB = 9627;           // library region not counted in MDUSED
inline constexpr int UPDATE = 9628;          // resources waiting to be started/stopped
inline constexpr int VPROD_WORK = 9629;      // work word of the vector products
inline constexpr int GPU_SELECTED = 9632;    // GPU selection made (kept)
inline constexpr int ANAME_LEN = 9633;       // length of ANAME (kept)
inline constexpr int GPU_DEVMEM_COUNT = 9634;
inline constexpr int IOPOOL_STATE = 9650;    // 9650-9681 record buffer pools
inline constexpr int MALADR = 9690;          // address of recorded allocation i at + i
inline constexpr int MALLEN = 10190;         // its size in bytes at + i
inline constexpr int MAL_MAX = 500;
inline constexpr int BLOCK_STATS = 10690;    // 10690-10701
inline constexpr int PAGE_WORDS = 10702;     // page size in words (two copies)
inline constexpr int PAGE_WORDS2 = 10703;
inline constexpr int LPAGEW = PAGE_WORDS2;   // lpagew: words per page, the unit of MAXMD
}  // namespace dat

// Update-word bits: the resources to start, stop or restart.
namespace upd {
inline constexpr int64_t MEMORY = 1, CPU = 2, GPU = 4, IO = 8;
}

namespace dr8 {
inline constexpr int DETAIL = ZYK_DR8_DETAIL;  // real error detail Ri at DETAIL + i (1..9)
inline constexpr int TIME_USER = 521;        // per-routine CPU user seconds, id k at + k
inline constexpr int ECHO_REAL = TIME_USER;  //   (slot 0: the real value of the parameter
                                             //   call in progress, for the argument echo)
inline constexpr int TIME_SYS = 2257;        // per-routine CPU system seconds
inline constexpr int TIME_WALL = 3993;       // per-routine wall seconds
inline constexpr int REPORT_TABLE = 5729;    // per-routine table of the report routine
inline constexpr int THREAD_CPU = 7466;      // 7466-8177 per-thread CPU-time records
inline constexpr int SPLIT_WORK = 8178;      // CPU/GPU split work word:
inline constexpr int GPUEND = SPLIT_WORK;    //   wall time the last GPU task of a split ended
inline constexpr int CLK_TCK = 8179;         // clock ticks per second
inline constexpr int LEVEL_TIMER = 8174;     // timer record of stack level L at + 6L
inline constexpr int STARTUP_TIMER = 8180;   // level 1: the start-up routine (kept)
inline constexpr int RUN_TIMER = 10316;      // 10316-10321 run timer
inline constexpr int IOWAIT_PUSH = 10320;    // I/O wait at push of depth d: + 2d, + 2d + 1
inline constexpr int GPU_TABLES = 11034;     // 11034-11065
inline constexpr int DRIVER_IO = 11066;      // 11066-11139
inline constexpr int PIVOT_CAUTION = 11066;  // 2^NBITSP: a pivot that shrank the diagonal by more
                                             //   is kept with a caution
inline constexpr int PIVOT_ZERO = 11067;     // 2^NBITSZ: by this much or more it counts as zero
inline constexpr int XWORDS_SYNC_READ = 11067;   // words moved by file kind t at + t:
inline constexpr int XWORDS_ASYNC_READ = 11075;  //   synchronous and asynchronous reads,
inline constexpr int XWORDS_SYNC_WRITE = 11083;  //   synchronous and asynchronous writes
inline constexpr int XWORDS_ASYNC_WRITE = 11091;
inline constexpr int XTIME_SYNC_READ = 11099;    // seconds by file kind t at + t: synchronous
inline constexpr int XTIME_ASYNC_READ = 11107;   //   reads, waits for asynchronous reads,
inline constexpr int XTIME_SYNC_WRITE = 11115;   //   synchronous writes, waits for
inline constexpr int XTIME_ASYNC_WRITE = 11123;  //   asynchronous writes
inline constexpr int LARGEST_FILE = 11131;   // largest file size of type t at + t
inline constexpr int QUEUE_STATS = 11140;    // 100 words per I/O queue
inline constexpr int CHAN_DIRECT_READ_BYTES = 11140;   // bytes by channel c (0..99) at + c:
inline constexpr int CHAN_DIRECT_WRITE_BYTES = 11240;  //   direct reads and writes,
inline constexpr int CHAN_THREAD_READ_BYTES = 11340;   //   I/O-thread reads and writes
inline constexpr int CHAN_THREAD_WRITE_BYTES = 11440;
inline constexpr int CHAN_DIRECT_READ_TIME = 11540;    // wall seconds by channel c at + c
inline constexpr int CHAN_DIRECT_WRITE_TIME = 11640;
inline constexpr int CHAN_THREAD_READ_TIME = 11740;
inline constexpr int CHAN_THREAD_WRITE_TIME = 11840;
inline constexpr int CHANNELS = 100;
inline constexpr int SPLIT_MEAS = 11941;     // 11941-11942
inline constexpr int CPUSIZ = 11944;         // 11944-11946 size of the last share request
inline constexpr int CPURAT = 11947;         // 11947-11949 CPU shares, -1.0 not measured
                                             //   (kind k at + k - 1: 1 multiply, 2 triangular
                                             //   solve, 3 triangle-of-product multiply)
inline constexpr int GPU_DEVMEM = 11950;     // device memory for the block kernels
}  // namespace dr8

// The record of the last pivot test, in the error detail words: written at
// every test (the equation and the pivot range at entry) and completed when
// the test fails.
namespace pivrec {
inline constexpr int EQUATION = dat::DETAIL + 1;  // zykdat_ 959: equation of the pivot
inline constexpr int KIND = dat::DETAIL + 2;      // 960: 1 real, 2 complex pivot
inline constexpr int VALUES = dr8::DETAIL + 1;    // zykdr8_ 512: DIAG, S, d (complex: pairs, 512-517)
inline constexpr int SPECIAL = dr8::DETAIL + 7;   // 518: |1/d| of a small pivot, else DIAG
                                                  //   (complex: the imaginary part of DIAG)
inline constexpr int PIVMIN_AT_ENTRY = dr8::DETAIL + 8;  // 519: PIVMIN and PIVMAX when the
inline constexpr int PIVMAX_AT_ENTRY = dr8::DETAIL + 9;  // 520:   test began
}  // namespace pivrec

// zykargs_: words the parallel kernels fill before they post their tasks.
namespace args {
inline constexpr int PVMOV_IA = 512;  // parallel copy: stride of A,
inline constexpr int PVMOV_IC = 513;  //   stride of C,
inline constexpr int PVMOV_M = 514;   //   elements of each posted task
inline constexpr int PVSUB_IA = 512;  // parallel subtraction: strides of A, B, C
inline constexpr int PVSUB_IB = 513;
inline constexpr int PVSUB_IC = 514;
inline constexpr int PVSUB_Q = 515;   //   and the elements of each posted task
// Profile segment drivers: the factor (xxPF) and the update (xxPC).
inline constexpr int SEG_J1 = 512;      // first column of the range (both)
inline constexpr int SEG_J2 = 513;      // last factored (xxPF) or target (xxPC) column
inline constexpr int PF_J3 = 514;       // xxPF: last column updated
inline constexpr int PC_STRIDE = 514;   // xxPC: row stride of the target columns
inline constexpr int SEG_NSTEP = 515;   // the number of tasks, MAXCPU
inline constexpr int PF_JSEG = 516;     // xxPF: first row of the inner products
inline constexpr int PC_K1 = 516;       // xxPC: first factored column
inline constexpr int PF_JSEG0 = 517;    // xxPF: rn, cn first row of the U columns (else 1)
inline constexpr int PC_K2 = 517;       // xxPC: last factored column
inline constexpr int SEG_TASKS = 518;   // task t's number in word SEG_TASKS + t - 1
// Profile back substitution (xxPU): the segment's columns, the vectors'
// leading dimension and count, the scaling word, the vectors per task.
inline constexpr int PU_KFIRST = 512;
inline constexpr int PU_KLAST = 513;
inline constexpr int PU_LDX = 514;
inline constexpr int PU_NV = 515;
inline constexpr int PU_ISCALE = 516;
inline constexpr int PU_NVTASK = 517;
inline constexpr int PU_TASKS = 518;  // task t's number in word PU_TASKS + t - 1
inline constexpr int PU_FOUND = 774;  // task t's first damaged equation in word PU_FOUND + t - 1
// Built-in test matrices, block requests: the other index range, the stride,
// the matrix number, the order, then the share boundaries (share p from 0
// runs from the line in TMAT_BOUNDS + p to the line in TMAT_BOUNDS + p + 1
// less one), MAXCPU + 1 words. A calling program's own zykpar_ tasks must
// leave words TMAT_O1 .. TMAT_BOUNDS + MAXCPU alone during an assembly.
inline constexpr int TMAT_O1 = 512;
inline constexpr int TMAT_O2 = 513;
inline constexpr int TMAT_IJSTEP = 514;
inline constexpr int TMAT_MODE = 515;
inline constexpr int TMAT_ORDER = 516;
inline constexpr int TMAT_BOUNDS = 517;
// Slab factor (xxNSBF) and its panel tasks.
inline constexpr int SLAB_NFIRST = 512;  // first equation of the slab
inline constexpr int SLAB_NLASTC = 513;  // last column of the slab
inline constexpr int SLAB_KCOL1 = 514;   // first column of the panel
inline constexpr int SLAB_KCOL2 = 515;   // last column of the panel
inline constexpr int SLAB_NLASTR = 516;  // last row of the slab
inline constexpr int SLAB_NTASK = 517;   // number of panel tasks
inline constexpr int SLAB_NSTEP = 518;   // distance between a solve task's chunks
inline constexpr int SLAB_MYCOL1 = 1022; // + t: first column of solve task t's first chunk
inline constexpr int SLAB_MYCOL2 = 1278; // + t: its last column
// Diagonal block factor (xxBBF) and its panel tasks; the GPU route's panel
// words follow them.
inline constexpr int BBF_IEQ = 512;       // first equation of the block
inline constexpr int BBF_N = 513;         // equations of the block
inline constexpr int BBF_FIRST = 514;     // GPU route: first column of the panel (local)
inline constexpr int BBF_LAST = 515;      //   its last column
inline constexpr int BBF_NCOPY = 516;     //   CPU copy tasks of the panel
inline constexpr int BBF_GPU_ROWS = 519;  //   + o: rows of GPU multiply task o
// Block L.D copies (xxBLDL): the scalar arguments of the parallel mode.
inline constexpr int BLDL_MODE = 512;     // character code of the mode
inline constexpr int BLDL_N = 513;
inline constexpr int BLDL_M = 514;
inline constexpr int BLDL_LDA = 515;
// Parallel triangular solve (xxTRSM).
inline constexpr int TRS_CPU_M = 675;     // rows and columns of the CPU part of B
inline constexpr int TRS_CPU_N = 676;
inline constexpr int TRS_GPU_M = 677;     // rows and columns of the GPU part of B
inline constexpr int TRS_GPU_N = 678;
inline constexpr int TRS_LDA = 679;       // leading dimensions of A and B
inline constexpr int TRS_LDB = 680;
inline constexpr int TRS_FIRST = 681;     // first CPU task with one strip more
inline constexpr int TRS_PER_TASK = 683;  // right-hand sides per CPU task
inline constexpr int TRS_GPU_W = 685;     // right-hand sides per GPU task
// Triangle-of-product update (xxTRMM): the GPU tasks' share pair and range.
inline constexpr int TRM_GPU_Q = 690;      // tiles per GPU task below FIRST
inline constexpr int TRM_GPU_FIRST = 691;  // first GPU task with one tile more
inline constexpr int TRM_GPU_RANGE = 692;  // 692-697: rows, columns and tile sides
}  // namespace args

// zykpoll_: progress words of the parallel factorization steps.
namespace poll {
inline constexpr int COLFIN = 512;      // last column finished in the current step
inline constexpr int PIVOT = 513;       // pivot words of the slab panel tasks, one per task node
inline constexpr int EARLY_FLAG = 544;  // set when a task of a blocked kernel publishes early
inline constexpr int CUTFLAG = EARLY_FLAG;  // library-blocked factor: a task has cut its pass
}  // namespace poll

// zykmem_: base addresses of the memory pool.
namespace mem {
inline constexpr int IBASE = 0, RBASE = 1, CBASE = 2;
inline constexpr int NREG = 511;             // records of the region table in use, 0 no pool
}

// A timer record: six reals (CPU user, CPU system, wall at the last reading,
// then the same at the start).
inline constexpr int kTimerWords = 6;

}  // namespace zyk
