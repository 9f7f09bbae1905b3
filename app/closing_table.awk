# The closing table of a GridRanger run: one line per problem, from what the
# program printed (standard output, read as the input): the type, order and
# number of vectors answered, where the matrix file was (its file box), the
# wall seconds of the factorization and of the solve (their END banners,
# printed under IPRF and IPRS bit 1) and the largest error of the solutions.
# A problem that ends before the question "another solution" has no line.
# Exit status 1 when an error is 1e-10 or more or not a number, or when no
# problem was solved; 0 otherwise.
function field(text) { sub(/.*=/, "", text); gsub(/ /, "", text); return text }
function seconds(text) { sub(/.*WALL=/, "", text); gsub(/ /, "", text); return text }
BEGIN {
  name[1] = "rs real symmetric"; name[2] = "rn real nonsymmetric"; name[3] = "ch complex Hermitian"
  name[4] = "cs complex symmetric"; name[5] = "cn complex nonsymmetric"
}
/GridRanger: You entered mod=/ { type = field($0); n = nv = where = fac = sol = err = "-"; next_time = "" }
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
/GridRanger: You answered \(another solution=/ {
  line[++rows] = sprintf(" %-24s %6s %8s  %-10s %10s %10s  %s", name[type], n, nv, where, fac, sol, err)
}
END {
  print ""
  print " The problems of this run:"
  print ""
  printf " %-24s %6s %8s  %-10s %10s %10s  %s\n", "Type", "Order", "Vectors", "Matrix", "Factor (s)",
         "Solve (s)", "MAXIMUM ERROR"
  for (i = 1; i <= rows; ++i) print line[i]
  print ""
  if (rows == 0) { print " No problem was solved."; exit 1 }
  if (bad != "") { print " Errors of 1e-10 or more, or not a number, in the problems" bad "."; exit 1 }
  print " Every error is below 1e-10."
}
