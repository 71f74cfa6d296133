// The pointer scan on a real process: a child of this program with 512 MiB of objects
// that point at each other (tens of millions of pointers) and a tree of objects reached
// from its static data, with the target value in a leaf. Figures: the pointer-collecting
// pass against a first search for an 8-byte value over the same memory with the same
// threads; the whole scan at depth 4 with the default offset beside the pass; the results'
// memory per node and per chain; the batched rescan against resolving each chain on its
// own; the .zmp file's size per chain against flat lists of paths.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "pointers/archivo_zmp.h"
#include "pointers/memoria_punteros.h"
#include "pointers/punteros.h"
#include "process/mapas.h"
#include "process/modulos.h"

namespace {

constexpr std::uintptr_t kMasa = 0x100000000;  // 512 MiB of 64-byte objects
constexpr std::size_t kTamMasa = std::size_t{512} << 20;
constexpr std::uintptr_t kArbol = 0x300000000;  // 16 MiB: a tree of 1 KiB objects
constexpr std::size_t kObjetos = 16384;
constexpr std::size_t kTamObjeto = 1024;
constexpr std::size_t kTabla = 8192;  // static pointers into the tree
constexpr std::size_t kHoja = 12345;  // the object holding the value
constexpr std::size_t kCampo = 0x28;

// The child's static data: a table of objects and the tree's root, as a game keeps them.
std::uintptr_t g_Tabla[kTabla];
std::uintptr_t g_pRaiz;

std::uint64_t g_x = 0x9E3779B97F4A7C15ull;
std::uint64_t Azar() {
  g_x ^= g_x << 13;
  g_x ^= g_x >> 7;
  g_x ^= g_x << 17;
  return g_x;
}

pid_t CreaObjetivoPunteros() {
  return LanzaHijo([] {
    // The mass: each object's first four words point at random objects, the rest are
    // small numbers.
    auto* m = static_cast<std::uint64_t*>(Mapea(kMasa, kTamMasa));
    const std::size_t nObjetos = kTamMasa / 64;
    for (std::size_t i = 0; i < nObjetos; ++i) {
      for (int k = 0; k < 4; ++k) m[i * 8 + k] = kMasa + (Azar() % nObjetos) * 64;
      for (int k = 4; k < 8; ++k) m[i * 8 + k] = Azar() % 1000;
    }
    // The tree: object i has children 2i+1 and 2i+2 (words 0, 1) and its parent (word 2).
    auto* a = static_cast<std::uint64_t*>(Mapea(kArbol, kObjetos * kTamObjeto));
    std::memset(a, 0, kObjetos * kTamObjeto);
    const std::size_t w = kTamObjeto / 8;
    for (std::size_t i = 0; i < kObjetos; ++i) {
      if (2 * i + 1 < kObjetos) a[i * w] = kArbol + (2 * i + 1) * kTamObjeto;
      if (2 * i + 2 < kObjetos) a[i * w + 1] = kArbol + (2 * i + 2) * kTamObjeto;
      if (i > 0) a[i * w + 2] = kArbol + (i - 1) / 2 * kTamObjeto;
    }
    a[kHoja * w + kCampo / 8] = 777777;
    g_pRaiz = kArbol;
    for (std::size_t t = 0; t < kTabla; ++t) g_Tabla[t] = kArbol + (Azar() % kObjetos) * kTamObjeto;
  });
}

}  // namespace

int main() {
  const pid_t pid = CreaObjetivoPunteros();
  std::unique_ptr<CProceso> p = AbreObjetivo(pid);
  if (!p) {
    std::fprintf(stderr, "cannot open the target\n");
    Termina(pid);
    return 1;
  }
  std::vector<Mapeo> mapeos;
  LeeMapeos(static_cast<DWORD>(pid), mapeos);
  const std::vector<Modulo> modulos = ModulosDeMapeos(mapeos);
  const int nHilos = 2;
  if (!ModuloDe(modulos, reinterpret_cast<QWORD>(&g_Tabla[0]))) {
    std::printf("the static table lies in no module\n");
    Termina(pid);
    return 1;
  }
  bool bBien = true;

  PeticionPunteros peticion;
  peticion.ajustes.qwDestino = kArbol + kHoja * kTamObjeto + kCampo;
  peticion.ajustes.nBytesPuntero = 8;
  peticion.nHilos = nHilos;

  // 1. The pass against a first search for an 8-byte value (absent) over every writable
  // mapping, on one thread and on two, each pair in the same rounds.
  std::uint64_t qwPunteros = 0;
  double dPasada = 0;
  for (const int nHilosPasada : {1, 2}) {
    const std::vector<double> t = Rondas(
        {[&] {
           return Cronometra([&] {
             CMemoriaPunteros memoria;
             memoria.Prepara(*p, modulos, mapeos, peticion.ajustes);
             CPunteros punteros;
             qwPunteros = punteros
                              .Recoge(*p, memoria, peticion.ajustes, nHilosPasada,
                                      PresupuestoPorDefecto(), nullptr, nullptr)
                              .qwPunteros;
           });
         },
         [&] {
           // The same pass with no budget: it reads and tests every word, keeps nothing.
           return Cronometra([&] {
             CMemoriaPunteros memoria;
             memoria.Prepara(*p, modulos, mapeos, peticion.ajustes);
             CPunteros punteros;
             punteros.Recoge(*p, memoria, peticion.ajustes, nHilosPasada, 0, nullptr, nullptr);
           });
         },
         [&] {
           return Cronometra([&] {
             PeticionBusqueda b;
             b.criterio.cTipo = '8';
             b.criterio.nTamano = 8;
             const std::uint64_t v = 0x0123456789ABCDEFull;
             std::memcpy(b.criterio.valor, &v, 8);
             b.rango = RangoDeModo(0, "bench");
             b.nHilos = nHilosPasada;
             CEncontradas e;
             PrimeraBusqueda(*p, b, e);
           });
         }},
        3);
    const double dRazon = t[0] / t[2];
    std::printf("%d thread(s): pass %.3f s, %" PRIu64
                " pointers; first search for an 8-byte value %.3f s; ratio %.2f (goal <= 1.5); "
                "the pass keeping nothing (reads and tests every word) %.3f s, ratio %.2f\n",
                nHilosPasada, t[0], qwPunteros, t[2], dRazon, t[1], t[1] / t[2]);
    bBien &= dRazon <= 1.5;
    if (nHilosPasada == nHilos) dPasada = t[0];
  }

  // 2. The whole scan.
  CResultadosPunteros resultados;
  ResultadoPunteros r;
  const double dEscaneo =
      Cronometra([&] { r = EscaneaPunteros(*p, modulos, mapeos, peticion, resultados); });
  std::printf("whole scan, depth 4, offsets to 1000 hex: %.3f s (the pass %.3f s); %" PRIu64
              " chains, %zu nodes\n",
              dEscaneo, dPasada, r.qwCadenas, resultados.GetNodos());
  if (r.eEstado != EstadoPunteros::Completa || r.qwCadenas == 0) {
    std::printf("scan failed: state %d, levels %d\n", static_cast<int>(r.eEstado),
                r.nNivelesHechos);
    Termina(pid);
    return 1;
  }
  const std::size_t nBytes = resultados.GetBytes();
  std::printf("results: %zu bytes, %.1f per node, %.3f per chain\n", nBytes,
              static_cast<double>(nBytes) / static_cast<double>(resultados.GetNodos()),
              static_cast<double>(nBytes) / static_cast<double>(r.qwCadenas));

  // 3. Rescan (all chains land again) against resolving each chain on its own.
  const std::size_t nCadenas = static_cast<std::size_t>(r.qwCadenas);
  std::vector<FormaDireccion> formas;
  for (const CadenaPunteros& c : resultados.Pagina(0, nCadenas)) formas.push_back(c.forma);
  const std::vector<double> tr =
      Rondas({[&] {
                CResultadosPunteros copia;
                const std::vector<BYTE> b = EscribeZmp(resultados);
                LeeZmp(b.data(), b.size(), copia);
                PeticionReescaneo pr;
                pr.criterio.qwDireccion = peticion.ajustes.qwDestino;
                return Cronometra([&] {
                  if (copia.Reescanea(*p, modulos, pr).qwCadenas != r.qwCadenas) bBien = false;
                });
              },
              [&] {
                return Cronometra([&] {
                  std::size_t nLlegan = 0;
                  std::vector<Resolucion> rs;
                  for (const FormaDireccion& f : formas) {
                    ResuelveFormas(*p, modulos, 8, {&f}, rs);
                    nLlegan += rs[0].Resuelta() && rs[0].qwDireccion == peticion.ajustes.qwDestino;
                  }
                  if (nLlegan != nCadenas) bBien = false;
                });
              }},
             3);
  std::printf("rescan of %zu chains: batched %.4f s, each on its own %.4f s; %.1fx faster\n",
              nCadenas, tr[0], tr[1], tr[1] / tr[0]);
  bBien &= tr[0] < tr[1];

  // 4. The file against flat lists of paths: as text, one form a line; as records of a
  // module index (2 bytes), a base offset (8), a depth (1) and 4 bytes per offset.
  const std::size_t nArchivo = EscribeZmp(resultados).size();
  std::size_t nTexto = 0, nRegistros = 0;
  for (const FormaDireccion& f : formas) {
    nTexto += TextoDeForma(f).size() + 1;
    nRegistros += 2 + 8 + 1 + 4 * f.saltos.size();
  }
  std::printf(
      ".zmp: %zu bytes, %.3f per chain; flat text %.1f per chain (%.0fx), flat records "
      "%.1f per chain (%.0fx)\n",
      nArchivo, static_cast<double>(nArchivo) / static_cast<double>(nCadenas),
      static_cast<double>(nTexto) / static_cast<double>(nCadenas),
      static_cast<double>(nTexto) / static_cast<double>(nArchivo),
      static_cast<double>(nRegistros) / static_cast<double>(nCadenas),
      static_cast<double>(nRegistros) / static_cast<double>(nArchivo));
  Termina(pid);
  std::printf(bBien ? "pointer bench: all goals met\n" : "pointer bench: a goal was missed\n");
  return bBien ? 0 : 1;
}
