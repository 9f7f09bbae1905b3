# The closing table of a GridRanger run: one line per problem, from what the
# program printed (standard output, read as the input): the type, order and
# number of vectors answered, where the matrix file was (its file box), the
# wall seconds of the factorization and of the solve (their END banners,
# printed under IPRF and IPRS bit 1) and the largest error of the solutions.
# A problem that ends before the question "another solution" did not
# finish: its line says so, with the fatal error the library reported. The
# variable status is GridRanger's exit status (0 when not given).
# Exit status 1 when an error is 1e-10 or more or not a number, when a
# problem did not finish, when GridRanger's status is not 0, or when no
# problem was solved; 0 otherwise.
function field(text) { sub(/.*=/, "", text); gsub(/ /, "", text); return text }
function seconds(text) { sub(/.*WALL=/, "", text); gsub(/ /, "", text); return text }
# The line of the current problem, RESULT in the error column.
function row(result) {
  return sprintf(" %-24s %6s %8s  %-10s %10s %10s  %s", name[type], n, nv, where, fac, sol, result)
}
BEGIN {
  name[1] = "rs real symmetric"; name[2] = "rn real nonsymmetric"; name[3] = "ch complex Hermitian"
  name[4] = "cs complex symmetric"; name[5] = "cn complex nonsymmetric"
}
/GridRanger: You entered mod=/ {
  type = field($0); n = nv = where = fac = sol = err = "-"; next_time = ""; fatal = ""
  open = type != 0
}
/GridRanger: You entered N=/ { n = field($0) }
/GridRanger: You entered solution vectors=/ { nv = field($0) }
/Location  = *Disk/ { where = "on disk" }
/Location  = *Memory/ { where = "in memory" }
/END   OF ZYK MATRIX FACTORING/ { next_time = "factor" }
/END   OF ZYK VECTOR SOLUTION/ { next_time = "solve" }
/TIME\(SEC\):.*WALL=/ {
  if (next_time == "factor") fac = seconds($0)
  if (next_time == "solve") sol = seconds($0)
  next_time = ""
}
/GridRanger: MAXIMUM ERROR =/ {
  err = field($0)
  if (!(err + 0 < 1e-10) || err ~ /nan|inf/) bad = bad " " rows + 1
}
/\* ZYK_ERR_[A-Z0-9_]+/ { fatal = $0; sub(/.*\* /, "", fatal); sub(/ .*/, "", fatal) }
/GridRanger: You answered \(another solution=/ { line[++rows] = row(err); open = 0 }
END {
  print ""
  print " The problems of this run:"
  print ""
  printf " %-24s %6s %8s  %-10s %10s %10s  %s\n", "Type", "Order", "Vectors", "Matrix", "Factor (s)",
         "Solve (s)", "MAXIMUM ERROR"
  for (i = 1; i <= rows; ++i) print line[i]
  if (open) print row("did not finish" (fatal != "" ? " (" fatal ")" : ""))
  print ""
  failed = 0
  if (open) { print " Problem " rows + 1 " did not finish" (fatal != "" ? ": " fatal : "") "."; failed = 1 }
  if (status + 0 != 0) { print " GridRanger ended with exit status " status "."; failed = 1 }
  if (rows == 0 && !open) { print " No problem was solved."; failed = 1 }
  if (bad != "") { print " Errors of 1e-10 or more, or not a number, in the problems" bad "."; failed = 1 }
  if (failed) exit 1
  print " Every error is below 1e-10."
}
