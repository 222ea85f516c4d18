# Sums one process's /proc/<pid>/smaps by what is mapped (a file, [heap], [stack], or anonymous
# memory) and prints the largest `top` entries by PSS in KiB. Anonymous mappings are one entry:
# they are the JavaScript heap, malloc arenas beyond [heap], thread stacks and GPU-less buffers.
#   awk -v top=12 -f pss_by_mapping.awk /proc/<pid>/smaps
/^[0-9a-f]+-[0-9a-f]+ / {
  name = (NF >= 6) ? $6 : "[anonymous]"
  for (i = 7; i <= NF; i++) name = name " " $i
  next
}
/^Pss:/ { pss[name] += $2 }
/^Rss:/ { rss[name] += $2 }
END {
  n = 0
  for (k in pss) keys[++n] = k
  # insertion sort by PSS, descending: a few hundred entries at most
  for (i = 2; i <= n; i++) {
    k = keys[i]; j = i - 1
    while (j > 0 && pss[keys[j]] < pss[k]) { keys[j + 1] = keys[j]; j-- }
    keys[j + 1] = k
  }
  limit = (top > 0 && top < n) ? top : n
  for (i = 1; i <= limit; i++) printf "          %9.1f  %9.1f    %s\n", pss[keys[i]] / 1024, rss[keys[i]] / 1024, keys[i]
}
