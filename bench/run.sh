#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
build=${ZELMORIN_BENCH_DIR:-/tmp/build-bench}
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELMORIN_BENCH=ON -DZELMORIN_TESTS=OFF -DZELMORIN_SANITIZE=OFF >/dev/null
cmake --build "$build" --target zelmorin_search_bench zelmorin_search64_bench zelmorin_formas_bench \
  zelmorin_largos_bench \
  zelmorin_tabla_bench zelmorin_archivos_bench zelmorin_historial_bench zelmorin_ventana_bench \
  zelmorin_punteros_bench \
  zelmorin_visor_bench \
  zelmorin_intocadas_bench \
  zelmorin_modulos_bench \
  zelmorin_ct_bench
# "bench/run.sh formas": the figures of ranges and rounded floats only.
if [ "${1:-}" = formas ]; then
  exec "$build/bench/zelmorin_formas_bench"
fi
# "bench/run.sh largos": the figures of texts and byte arrays only.
if [ "${1:-}" = largos ]; then
  exec "$build/bench/zelmorin_largos_bench"
fi
# Every bench runs; one that misses a goal makes the whole run fail at the end.
fallo=0
"$build/bench/zelmorin_search_bench" || fallo=1
"$build/bench/zelmorin_search64_bench" || fallo=1
"$build/bench/zelmorin_formas_bench" || fallo=1
"$build/bench/zelmorin_largos_bench" || fallo=1
"$build/bench/zelmorin_tabla_bench" || fallo=1
"$build/bench/zelmorin_archivos_bench" || fallo=1
"$build/bench/zelmorin_historial_bench" || fallo=1
"$build/bench/zelmorin_ventana_bench" || fallo=1
"$build/bench/zelmorin_punteros_bench" || fallo=1
"$build/bench/zelmorin_visor_bench" || fallo=1
"$build/bench/zelmorin_intocadas_bench" || fallo=1
"$build/bench/zelmorin_modulos_bench" || fallo=1
"$build/bench/zelmorin_ct_bench" || fallo=1
exit $fallo
