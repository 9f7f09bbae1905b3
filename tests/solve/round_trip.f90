! A calling program written in Fortran, built against the installed library:
! every argument by reference, 64-bit integers, character lengths passed
! after the arguments. It registers block routines for a known matrix,
! factors a block-format file of every data type with their values (xxdf_
! with MDATAU 2), solves three right-hand sides held in its own arrays and
! checks ||A*x - b|| / ||b|| against the matrix it knows, on disk and in
! memory. Its files go to the directory named by ZYKDISK.
module round_trip_matrix
  implicit none
  integer(8), parameter :: rs = 1, rn = 2, ch = 3, cs = 4, cn = 5
  integer(8) :: mtype = rs
contains
  logical function is_complex()
    is_complex = mtype >= ch
  end function
  logical function is_nonsym()
    is_nonsym = mtype == rn .or. mtype == cn
  end function
  logical function complex_diag()
    complex_diag = mtype == cs .or. mtype == cn
  end function

  complex(8) function g(r, c)
    integer(8), intent(in) :: r, c
    g = cmplx(dble(mod(r * 7 + c * 3, 11_8)) / 11d0 - 0.45d0, &
              dble(mod(r * 5 + c * 2, 7_8)) / 7d0 - 0.4d0, kind=8)
  end function

  ! Diagonally dominant; Hermitian for ch, symmetric for rs and cs.
  complex(8) function entry(r, c)
    integer(8), intent(in) :: r, c
    if (r == c) then
      entry = cmplx(20d0 + dble(r), merge(0.5d0, 0d0, complex_diag()), kind=8)
    else if (is_nonsym()) then
      entry = g(r, c)
    else if (mtype == ch) then
      if (r < c) then
        entry = g(r, c)
      else
        entry = conjg(g(c, r))
      end if
    else
      entry = g(min(r, c), max(r, c))
    end if
    if (.not. is_complex()) entry = cmplx(dble(entry), 0d0, kind=8)
  end function

  ! Element AT (0-based) of A: one word, or a pair for complex values.
  subroutine put(a, cx, at, v)
    real(8), intent(inout) :: a(0:*)
    logical, intent(in) :: cx
    integer(8), intent(in) :: at
    complex(8), intent(in) :: v
    if (cx) then
      a(2 * at) = dble(v)
      a(2 * at + 1) = aimag(v)
    else
      a(at) = dble(v)
    end if
  end subroutine
end module

! [L] requests: lines J1..J2, other index I1..I2; the diagonal with I2 = J2.
subroutine lower_routine(a, d, first, cp, j1, j2, i1, i2, step)
  use round_trip_matrix
  implicit none
  real(8) :: a(0:*), d(0:*)
  integer(8) :: first(*), cp(*), j1, j2, i1, i2, step, s, o
  do s = j1, j2
    do o = max(first(s), i1), min(s - 1, i2)
      if (is_nonsym()) then
        call put(a, is_complex(), cp(s) + step * o, entry(s, o))
      else
        call put(a, is_complex(), cp(s) + step * o, entry(o, s))
      end if
    end do
    if (i2 == j2) call put(d, complex_diag(), s - 1, entry(s, s))
  end do
end subroutine

! [U] requests: lines I1..I2 (columns), other index J1..J2.
subroutine upper_routine(a, d, first, cp, j1, j2, i1, i2, step)
  use round_trip_matrix
  implicit none
  real(8) :: a(0:*), d(0:*)
  integer(8) :: first(*), cp(*), j1, j2, i1, i2, step, s, o
  do s = i1, i2
    do o = max(first(s), j1), min(s - 1, j2)
      call put(a, is_complex(), cp(s) + step * o, entry(o, s))
    end do
  end do
end subroutine

program round_trip
  use round_trip_matrix
  implicit none
  external lower_routine, upper_routine
  integer(8), parameter :: n = 37, nv = 3
  character(len=*), parameter :: names(5) = ['rs', 'rn', 'ch', 'cs', 'cn']
  character(len=*), parameter :: places(3) = ['on disk, IOSYNC 0', 'on disk, IOSYNC 1', &
                                              'in memory        ']
  integer(8) :: table(15), libflg, start, place, failures
  real(8) :: worst

  ! Position k of the table answers routine id 132 + k; the ids this
  ! program has no routine for stay 0.
  table = 0
  table(1) = loc(lower_routine)  ! rsublk
  table(2) = loc(upper_routine)  ! rnublk
  table(3) = loc(lower_routine)  ! chublk
  table(4) = loc(lower_routine)  ! csublk
  table(5) = loc(upper_routine)  ! cnublk
  libflg = 0
  start = 0
  call zyk__zykcso(libflg, table)
  call zyk__zykini(start, libflg)
  call setpar('IERROR', 1_8)
  call setpar('MDATAU', 2_8)
  call setpar('MFMAT', 2_8)
  call setpar('IJSTEP', 1_8)
  failures = 0
  do mtype = rs, cn
    do place = 1, 3
      ! NEQBLK 4 (cn: 2) keeps reciprocal pivots in the diagonal blocks.
      call setpar('NEQBLK', merge(2_8, 4_8, mtype == cn))
      call setpar('NEQBIO', 0_8)
      call setpar('IOSYNC', merge(1_8, 0_8, place == 2))
      call setpar('INCORE', merge(1_8, 0_8, place == 3))
      call solve_one(worst)
      if (worst >= 0d0 .and. worst <= 1d-12) then
        write (*, '(a, a, 1x, a, a, es10.3)') 'round trip ', names(mtype), trim(places(place)), &
          ': ok, residual ', worst
      else
        write (*, '(a, a, 1x, a, a, es10.3, a, i0)') 'round trip ', names(mtype), trim(places(place)), &
          ': FAILED, residual ', worst, ', error ', getpar('NERROR')
        failures = failures + 1
      end if
      call setpar('NERROR', 0_8)
    end do
  end do
  call zykend()
  if (failures /= 0) stop 1

contains

  subroutine setpar(name, value)
    character(len=*), intent(in) :: name
    integer(8), intent(in) :: value
    integer(8) :: v
    v = value
    call zykist(name, v)
  end subroutine

  integer(8) function getpar(name)
    character(len=*), intent(in) :: name
    call zykigt(name, getpar)
  end function

  ! One problem of type MTYPE; WORST the largest relative residual, -1
  ! after a library error.
  subroutine solve_one(worst)
    real(8), intent(out) :: worst
    integer(8) :: lua(25), lub(10), lux(10), nolist(10), nt, lda, full, none, v, i, j
    real(8), allocatable :: b(:, :), x(:, :)
    complex(8) :: r, bi
    real(8) :: num, den
    nt = merge(2_8, 1_8, is_complex())
    lda = n
    full = -1
    none = 0
    lua = 0
    lub = 0
    lux = 0
    nolist = 0
    worst = -1d0
    select case (mtype)
    case (rs); call rsdi(full, n, 'RTRIPF', lua)
    case (rn); call rndi(full, n, 'RTRIPF', lua)
    case (ch); call chdi(full, n, 'RTRIPF', lua)
    case (cs); call csdi(full, n, 'RTRIPF', lua)
    case (cn); call cndi(full, n, 'RTRIPF', lua)
    end select
    if (getpar('NERROR') /= 0) return
    select case (mtype)
    case (rs); call rsdf(lua, lua, nolist, nolist, none)
    case (rn); call rndf(lua, lua, nolist, nolist, none)
    case (ch); call chdf(lua, lua, nolist, nolist, none)
    case (cs); call csdf(lua, lua, nolist, nolist, none)
    case (cn); call cndf(lua, lua, nolist, nolist, none)
    end select
    if (getpar('NERROR') /= 0) return
    allocate (b(nt * n, nv), x(nt * n, nv))
    x = 0d0
    do v = 1, nv
      do i = 0, n - 1
        call put(b(:, v), nt == 2, i, cmplx(sin(3d0 * i + v), merge(cos(5d0 * i + 2 * (v - 1)), 0d0, nt == 2), &
                                            kind=8))
      end do
    end do
    call zykov2(n, nt, nv, b, lda, lub)
    call zykov2(n, nt, nv, x, lda, lux)
    select case (mtype)
    case (rs); call rsds(lua, lub, lux, nv, none)
    case (rn); call rnds(lua, lub, lux, nv, none)
    case (ch); call chds(lua, lub, lux, nv, none)
    case (cs); call csds(lua, lub, lux, nv, none)
    case (cn); call cnds(lua, lub, lux, nv, none)
    end select
    if (getpar('NERROR') /= 0) return
    call zykcv(lub)
    call zykcv(lux)
    call zykcm(lua)
    worst = 0d0
    do v = 1, nv
      num = 0d0
      den = 0d0
      do i = 1, n
        bi = value_at(b(:, v), i)
        r = -bi
        do j = 1, n
          r = r + entry(i, j) * value_at(x(:, v), j)
        end do
        num = num + abs(r)**2
        den = den + abs(bi)**2
      end do
      worst = max(worst, sqrt(num / den))
    end do
  end subroutine

  complex(8) function value_at(w, i)
    real(8), intent(in) :: w(:)
    integer(8), intent(in) :: i
    if (is_complex()) then
      value_at = cmplx(w(2 * i - 1), w(2 * i), kind=8)
    else
      value_at = cmplx(w(i), 0d0, kind=8)
    end if
  end function
end program
