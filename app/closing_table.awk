# The closing table of a GridRanger run: one line per problem, from what the
# program printed (standard output, read as the input): the type, order and
# number of vectors answered, where the matrix file was (its file box), the
# wall seconds of the factorization and of the solve (their END banners,
# printed under IPRF and IPRS bit 1) and the largest error of the solutions.
# A problem that ends before the question "another solution" did not
# finish: its line says so, with the fatal error the library reported. The
# variable status is GridRanger's exit status (0 when not given).
#
# The variable answers names the answers file that was fed to the run
# (none: nothing is held to it). Each problem it gives must have run in its
# place as it asks: its type, memory or disks, its order taken at the first
# asking, its number of vectors. An order the program refuses is asked
# again and takes the next answer; from there on the answers and the
# questions no longer match, and the run solves other problems than the
# answers give, or fewer.
#
# Exit status 1 when an error is 1e-10 or more or not a number, when a
# problem with vectors printed no error, when a problem did not finish or
# did not run as the answers asked, when the answers give more problems
# than ran, when GridRanger's status is not 0, or when no problem was
# solved; 0 otherwise.
function field(text) { sub(/.*=/, "", text); gsub(/ /, "", text); return text }
function seconds(text) { sub(/.*WALL=/, "", text); gsub(/ /, "", text); return text }
# The line of the current problem, RESULT in the error column.
function row(result) {
  return sprintf(" %-24s %6s %8s  %-10s %10s %10s  %s", name[type], n, nv, where, fac, sol, result)
}
# What problem K ran with, for the checks at the end.
function keep(k) {
  ran_type[k] = type; ran_where[k] = where; ran_n[k] = n; ran_orders[k] = orders; ran_nv[k] = nv
  ran_err[k] = err
}

# The next line of the answers file, "" at its end (ended set).
function answer(   line, got) {
  got = getline line < answers
  if (got > 0) return line
  if (got < 0) unreadable = 1
  ended = 1
  return ""
}
# An answer as GridRanger's prompts read it: a whole number, else the
# default; y or n by its first letter, else the default.
function number(text, dflt) {
  gsub(/^[ \t]+|[ \t]+$/, "", text)
  return text ~ /^[-+]?[0-9]+$/ ? text + 0 : dflt
}
function yes(text, dflt) {
  sub(/^[ \t]+/, "", text)
  text = toupper(substr(text, 1, 1))
  return text == "Y" ? 1 : text == "N" ? 0 : dflt
}
# The problems of the answers, read in the order of GridRanger's questions:
# the batch question, the browser question (not in a batch run), then for
# each problem the type (0 or the end ends the run), disks, the order (an
# order below 1 or the end ends it; an empty answer takes the order offered,
# which is not checked), the vectors, the parameter cards up to RETURN (an
# empty card ends them too; a batch run reads one line and no card) and
# another problem.
function read_answers(   batch, t, disks, order, card) {
  batch = yes(answer(), 0)
  if (!batch) answer()
  for (;;) {
    t = number(answer(), 5)
    if (ended || t == 0) return
    disks = yes(answer(), 0)
    order = answer()
    order = ended ? 0 : number(order, "")
    if (order != "" && order < 1) return
    asked_type[++asked] = t
    asked_where[asked] = disks ? "on disk" : "in memory"
    asked_n[asked] = order
    asked_nv[asked] = number(answer(), 0)
    if (batch) {
      answer()
    } else {
      while (!ended) {
        card = answer()
        if (length(card) <= 1) break
        sub(/=.*/, "", card)
        sub(/[ ]+$/, "", card)
        if (toupper(card) == "RETURN") break
      }
    }
    if (!yes(answer(), 0)) return
  }
}
# How problem K ran where it differs from what the answers asked, "" when
# it does not.
function difference(k,   d, asked_again) {
  d = ""
  if (ran_type[k] != asked_type[k]) d = d "; type " ran_type[k] ", not " asked_type[k]
  if (ran_where[k] != "-" && ran_where[k] != asked_where[k]) d = d "; " ran_where[k] ", not " asked_where[k]
  if (index(ran_orders[k], ",")) {
    asked_again = ran_orders[k]
    gsub(/, /, ", then ", asked_again)
    d = d "; the order asked again (" asked_again ")"
  } else if (ran_n[k] != "-" && asked_n[k] != "" && ran_n[k] != asked_n[k]) {
    d = d "; order " ran_n[k] ", not " asked_n[k]
  }
  if (ran_nv[k] != "-" && ran_nv[k] != asked_nv[k]) d = d "; " ran_nv[k] " vectors, not " asked_nv[k]
  return substr(d, 3)
}
BEGIN {
  name[1] = "rs real symmetric"; name[2] = "rn real nonsymmetric"; name[3] = "ch complex Hermitian"
  name[4] = "cs complex symmetric"; name[5] = "cn complex nonsymmetric"
  if (answers != "") read_answers()
}
/GridRanger: You entered mod=/ {
  type = field($0); n = nv = where = fac = sol = err = "-"; orders = ""; next_time = ""; fatal = ""
  open = type != 0
}
/GridRanger: You entered N=/ { n = field($0); orders = orders (orders == "" ? "" : ", ") n }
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
/GridRanger: You answered \(another solution=/ { line[++rows] = row(err); keep(rows); open = 0 }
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
  for (k = 1; k <= rows; ++k)
    if (ran_nv[k] + 0 >= 1 && ran_err[k] == "-") {
      print " Problem " k " printed no error for its " ran_nv[k] " vectors."
      failed = 1
    }
  if (open) keep(rows + 1)
  ran = rows + open
  if (unreadable) { print " The answers file " answers " cannot be read."; failed = 1 }
  for (k = 1; k <= ran && k <= asked; ++k) {
    d = difference(k)
    if (d != "") { print " Problem " k " did not run as the answers asked: " d "."; failed = 1 }
  }
  if (answers != "" && ran < asked) {
    print (ran + 1 == asked ? " Problem " asked : " Problems " ran + 1 " to " asked) " of the answers did not run."
    failed = 1
  }
  if (answers != "" && ran > asked) {
    print (asked + 1 == ran ? " Problem " ran " is" : " Problems " asked + 1 " to " ran " are") " not in the answers."
    failed = 1
  }
  if (failed) exit 1
  print " Every error is below 1e-10."
}
