# Whether login's time tells which e-mail addresses exist: the median of 200
# logins of an unknown e-mail against the median of 200 logins of a known
# e-mail with a wrong password (goal: within 20% of each other). The two kinds
# alternate in rounds of 20 over one kept-alive connection each, so that a
# change of the machine's load meets both.
printf '{"email":"nobody@veyra.local","password":"admin12345"}' > "$work/login-unknown.json"
printf '{"email":"admin@veyra.local","password":"not-admin12345"}' > "$work/login-wrong.json"
# login_times BODY_FILE N: the seconds of N logins with that body, one a line.
login_times() {
  {
    printf 'silent\nrequest = "POST"\ndata-binary = "@%s"\nwrite-out = "%%{time_total}\\n"\n' "$1"
    for _ in $(seq 1 "$2"); do printf 'url = "http://127.0.0.1:%s/login"\noutput = "/dev/null"\n' "$api_port"; done
  } > "$work/login.curl"
  curl -K "$work/login.curl"
}
: > "$work/login-unknown.times"
: > "$work/login-wrong.times"
for _ in $(seq 1 10); do
  login_times "$work/login-unknown.json" 20 >> "$work/login-unknown.times"
  login_times "$work/login-wrong.json" 20 >> "$work/login-wrong.times"
done
median_ms() { sort -n "$1" | awk '{t[NR]=$1} END {printf "%.1f", (t[int((NR+1)/2)] + t[int(NR/2)+1]) / 2 * 1000}'; }
unknown_ms="$(median_ms "$work/login-unknown.times")"
wrong_ms="$(median_ms "$work/login-wrong.times")"
echo
echo "login, median of $(wc -l < "$work/login-unknown.times") each:"
printf '%-38s %10s ms\n' "unknown e-mail" "$unknown_ms" "known e-mail, wrong password" "$wrong_ms"
echo "ratio unknown/known: $(awk -v a="$unknown_ms" -v b="$wrong_ms" 'BEGIN{printf "%.2f", a/b}')"
