! A calling program written in Fortran that handles the library's errors by
! the names of the module zyk and reads their detail words through the
! module's zykdat and zykdr8, with IERROR 1: a solve before the factor
! (UNFACT), a solve for more vectors than the files hold (MAXVEC, D1..D3)
! and a negative pivot under MPOSDF (POSDEF, D1 and R1..R3). After each
! refused call the program goes on. Its files go to the directory ZYKDISK.
program error_words
  use zyk
  implicit none
  integer(8), parameter :: n = 30
  integer(8) :: libflg, table(15), lua(25), lub(10), lux(10), none(10), loweq(n), i
  real(8) :: row(n), b(n)
  integer(8) :: v
  integer :: failures

  failures = 0
  libflg = 0
  table = 0
  call zyk__zykcso(libflg, table)
  call zyk__zykini(0_8, libflg)
  v = 1
  call zykist('IERROR', v)

  call tridiagonal(4d0, 'WORDS')
  call zykov(n, 1_8, 1_8, 'WORDSB', lub)
  call zykov(n, 1_8, 1_8, 'WORDSX', lux)
  call expect(0_8, 'the matrix and vector files are made')
  b = 1
  call zykput(lub, 1_8, 1_8, 0_8, 1_8, b, n)
  call zykput(lub, n, 1_8, 1_8, 1_8, b, n)
  call zykput(lub, 1_8, 1_8, n + 1, 1_8, b, n)
  call expect(0_8, 'the right-hand side is written')

  call rsds(lua, lub, lux, 1_8, 0_8)
  call expect(ZYK_ERR_UNFACT, 'a solve before the factor')
  none = 0
  call rsdf(lua, lua, none, none, 0_8)
  call expect(0_8, 'the factor after the refused solve')
  call rsds(lua, lub, lux, 2_8, 0_8)
  call expect(ZYK_ERR_MAXVEC, 'a solve of 2 vectors of files of 1')
  call check(zykdat(ZYK_DAT_DETAIL + 1) == lub(1), 'D1 is the unit of the right-hand sides'' file')
  call check(zykdat(ZYK_DAT_DETAIL + 2) == 1 .and. zykdat(ZYK_DAT_DETAIL + 3) == 2, &
             'D2 and D3 are the vectors it holds and those asked for')
  call rsds(lua, lub, lux, 1_8, 0_8)
  call expect(0_8, 'the solve after the refused ones')
  call zykcm(lua)

  ! A matrix whose first pivot is negative, factored under MPOSDF 1.
  v = 1
  call zykist('MPOSDF', v)
  call tridiagonal(-4d0, 'NEGATIVE')
  call rsdf(lua, lua, none, none, 0_8)
  call expect(ZYK_ERR_POSDEF, 'a negative pivot under MPOSDF')
  call check(zykdat(ZYK_DAT_DETAIL + 1) == 1, 'D1 is the equation of the pivot')
  call check(abs(zykdr8(ZYK_DR8_DETAIL + 1) + 4) < 1d-12 .and. abs(zykdr8(ZYK_DR8_DETAIL + 2)) < 1d-12 &
             .and. abs(zykdr8(ZYK_DR8_DETAIL + 3) + 4) < 1d-12, 'R1, R2 and R3 are D, S and the pivot D + S')
  call zykcm(lua)

  call zykcv(lub)
  call zykcv(lux)
  call zykend()
  if (failures /= 0) error stop 1

contains

  ! The tridiagonal matrix of diagonal D and off-diagonal -1 into lua, by rows.
  subroutine tridiagonal(d, name)
    real(8), intent(in) :: d
    character(len=*), intent(in) :: name
    do i = 1, n
      loweq(i) = max(i - 1, 1_8)
    end do
    lua = 0
    call rsdi(loweq, n, name, lua)
    call zykrow(0_8, row, lua)
    row = 0
    row(1) = d
    call zykrow(1_8, row, lua)
    do i = 2, n
      row = 0
      row(i - 1) = -1
      row(i) = d
      call zykrow(i, row, lua)
    end do
    call zykrow(n + 1, row, lua)
  end subroutine

  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(len=*), intent(in) :: what
    if (.not. ok) then
      write (*, '(2a)') 'FAILED: ', what
      failures = failures + 1
    end if
  end subroutine

  ! NERROR is WANTED after the call WHAT; NERROR 0 again to go on.
  subroutine expect(wanted, what)
    integer(8), intent(in) :: wanted
    character(len=*), intent(in) :: what
    integer(8) :: nerror
    call zykigt('NERROR', nerror)
    if (nerror /= wanted) then
      write (*, '(3a, i0, a, i0)') 'FAILED: ', what, ': NERROR ', nerror, ', not ', wanted
      failures = failures + 1
    end if
    nerror = 0
    call zykist('NERROR', nerror)
  end subroutine
end program
