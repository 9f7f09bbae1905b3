! A first program with ZYKlib, in Fortran: it solves A x = b for a dense
! complex Hermitian matrix A of order 600 in block storage, held on disk
! behind a memory pool smaller than A, and keeps the files for a second run
! that solves again without factoring.
!
!   first_solve_f           factors A on disk, solves, keeps the files
!   first_solve_f restart   reopens the kept factor and solves a new b
!
! The library's files go to the existing directory ZYKDISK names (a
! directory ZYKDISK in the working directory when it is not set). The
! program ends with status 0 when the residual ||A x - b|| / ||b|| is below
! 1e-12. The module zyk declares every call: all integers are INTEGER(8),
! and a default INTEGER does not compile. Build it against the installed
! library, for instance with
!   gfortran first_solve.f90 $(pkg-config --cflags --libs zyk)
! or with the CMakeLists.txt beside it.
program first_solve_f
  use zyk
  implicit none
  integer(8), parameter :: n = 600
  integer(8) :: libflg, table(15), lua(25), lub(25), lux(25), none(25), i, j
  complex(8) :: b(n), x(n), column(n)
  character(len=16) :: mode
  character(len=4096) :: lists
  logical :: restart
  real(8) :: residual

  call get_command_argument(1, mode)
  restart = mode == 'restart'
  call get_environment_variable('ZYKDISK', lists)
  if (lists == ' ') lists = 'ZYKDISK'
  lists = trim(lists) // '/first_solve_f.lists'

  ! Start the library: register the program's user routines (none here:
  ! the matrix comes by windows), then start it for a run.
  libflg = 0
  table = 0
  call zyk__zykcso(libflg, table)
  call zyk__zykini(0_8, libflg)

  call setpar('IERROR', 1_8)      ! errors return to the program instead of ending it
  call setpar('MAXMD', 200000_8)  ! a pool of 200,000 words, half of A
  call setpar('MFMAT', 2_8)       ! block storage
  call setpar('IFKEEP', 1_8)      ! the files stay on disk after the run

  if (.not. restart) then
    ! Create the matrix file "DENSE" of a full matrix (LOWEQ(1) = -1) and
    ! hand A over by windows, here one column at a time: a window entry is
    ! a start call (row 0), the windows, and an end call (row n + 1).
    call chdi([-1_8], n, 'DENSE', lua)
    call check('chdi')
    call zykput(lua, 1_8, 1_8, 0_8, 1_8, column, n)
    do j = 1, n
      do i = 1, n
        column(i) = a(i, j)
      end do
      call zykput(lua, n, 1_8, 1_8, j, column, n)
    end do
    call zykput(lua, 1_8, 1_8, n + 1, 1_8, column, n)
    call check('zykput')

    ! Factor in place (the factor replaces A in the same files).
    none = 0
    call chdf(lua, lua, none, none, 0_8)
    call check('chdf')

    ! One right-hand side and one solution vector (NT 2: complex), on disk.
    call zykov(n, 2_8, 1_8, 'DENSEB', lub)
    call zykov(n, 2_8, 1_8, 'DENSEX', lux)
    call check('zykov')
    do i = 1, n
      b(i) = cmplx(sin(0.1d0 * i), 1d0, kind=8)
    end do
    residual = solve()
    write (*, '(a, es9.2)') 'first_solve_f: factored and solved, residual', residual
    open (10, file=lists, access='stream', form='unformatted', status='replace')
    write (10) lua, lub, lux
    close (10)
  else
    ! Reopen the kept files with the lists of the first run (IEXIST 1);
    ! with IFKEEP 0 they are removed when closed.
    open (10, file=lists, access='stream', form='unformatted', status='old')
    read (10) lua, lub, lux
    close (10, status='delete')
    call setpar('IFKEEP', 0_8)
    call setpar('IEXIST', 1_8)
    call chdi([-1_8], n, 'DENSE', lua)
    call zykov(n, 2_8, 1_8, 'DENSEB', lub)
    call zykov(n, 2_8, 1_8, 'DENSEX', lux)
    call setpar('IEXIST', 0_8)
    call check('reopening the kept files')
    do i = 1, n
      b(i) = cmplx(1d0, cos(0.2d0 * i), kind=8)
    end do
    residual = solve()
    write (*, '(a, es9.2)') 'first_solve_f: solved again with the kept factor, residual', residual
  end if

  ! Close the files and end the run.
  call zykcv(lub)
  call zykcv(lux)
  call zykcm(lua)
  call zykend()
  if (residual >= 1d-12) error stop 1

contains

  ! The entry (i, j) of A: Hermitian, diagonally dominant.
  complex(8) function a(i, j)
    integer(8), intent(in) :: i, j
    if (i == j) then
      a = 20
    else
      a = cmplx(1d0, dble(i - j) / n, kind=8) / (1 + abs(i - j))
    end if
  end function

  ! Parameters are set and read by name.
  subroutine setpar(name, value)
    character(len=*), intent(in) :: name
    integer(8), intent(in) :: value
    integer(8) :: v
    v = value
    call zykist(name, v)
  end subroutine

  ! With IERROR 1 a call that fails returns with NERROR set and its detail
  ! words stored, and the library prints no error report. The program names
  ! the errors it expects (the module's ZYK_ERR_ names), reads the detail
  ! words (zykdat), then ends the run and stops.
  subroutine check(call)
    character(len=*), intent(in) :: call
    integer(8) :: nerror
    call zykigt('NERROR', nerror)
    if (nerror == 0) return
    if (nerror == ZYK_ERR_OPEN .and. zykdat(ZYK_DAT_DETAIL + 3) == 3) then
      write (*, '(3a)') 'first_solve_f: ', call, ': another process is writing the kept files'
    else if (nerror == ZYK_ERR_EXIST) then
      write (*, '(3a)') 'first_solve_f: ', call, ': no kept files: run first_solve_f first'
    else
      write (*, '(3a, i0, a, i0, a)') 'first_solve_f: ', call, ' failed with error ', nerror, &
        ' (D1 = ', zykdat(ZYK_DAT_DETAIL + 1), ')'
    end if
    call zykend()
    error stop 1
  end subroutine

  ! Writes b into the right-hand-side file, solves into the solution file
  ! and reads x back; returns ||A x - b|| / ||b||.
  real(8) function solve()
    call zykput(lub, 1_8, 1_8, 0_8, 1_8, b, n)
    call zykput(lub, n, 1_8, 1_8, 1_8, b, n)
    call zykput(lub, 1_8, 1_8, n + 1, 1_8, b, n)
    call check('zykput')
    call chds(lua, lub, lux, 1_8, 0_8)
    call check('chds')
    call zykget(lux, n, 1_8, 1_8, 1_8, x, n)
    call check('zykget')
    solve = 0
    do i = 1, n
      solve = solve + abs(sum([(a(i, j) * x(j), j = 1, n)]) - b(i))**2
    end do
    solve = sqrt(solve / sum(abs(b)**2))
  end function
end program
