// First searches for texts and byte arrays on a real process: over the 1 GiB of
// pseudo-random bytes of a child of this program, texts of 8 and 32 characters (UTF-8 and
// UTF-16, exact and either case) and byte patterns of 4, 16 and 64 bytes (fixed, and with
// free bytes), each against the raw read of those bytes and beside the 4-byte exact search
// of the same run. Every figure is a ratio between measurements of this one run.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "model/texto_bytes.h"
#include "search/busqueda.h"

int main() {
  pid_t pid;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegAleatoria, pid);
  std::vector<char> buf(65536);

  struct Trabajo {
    std::string strNombre;
    bool bExacto;
    PeticionBusqueda par;
    std::size_t nHalladas = 0;
  };
  std::vector<Trabajo> trabajos;
  bool bBien = true;
  auto Anade = [&](const std::string& strNombre, const std::string& strTexto, char cTipo,
                   bool bMayusculas) {
    auto pPatron = std::make_shared<PatronLargo>();
    bBien &= LeeLargo(strTexto, cTipo, bMayusculas, true, *pPatron) == ErrorLargo::Ninguno;
    for (int nHilos : {1, 2}) {
      Trabajo x{strNombre, pPatron->Exacto(), {}};
      x.par.rango = {kAleatoria, kAleatoria};
      x.par.nHilos = nHilos;
      x.par.criterio.cTipo = cTipo;
      x.par.criterio.nTamano = static_cast<int>(pPatron->Tamano());
      x.par.criterio.pLargo = pPatron;
      trabajos.push_back(x);
    }
  };
  // Byte patterns taken from the target's bytes, so that each is found; "??" every third.
  auto Bytes = [&](std::size_t n, bool bComodines) {
    std::vector<BYTE> b(n);
    bBien &= p->ReadProcessMemory(kAleatoria + 0x2345671, b.data(), n);
    std::string s;
    char hex[4];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, "%02X ", b[i]);
      s += bComodines && i % 3 == 1 ? std::string("?? ") : std::string(hex);
    }
    return s;
  };
  for (const char* pszTexto : {"Hrothgar", "The Sword of Ages, forged anew!!"}) {
    const std::string strLargo = std::to_string(std::string(pszTexto).size());
    for (char cTipo : {kTipoTexto8, kTipoTexto16})
      for (bool bMayusculas : {false, true})
        Anade("text " + strLargo + (cTipo == kTipoTexto8 ? " UTF-8 " : " UTF-16 ") +
                  (bMayusculas ? "either case" : "exact"),
              pszTexto, cTipo, bMayusculas);
  }
  for (std::size_t n : {4, 16, 64})
    for (bool bComodines : {false, true})
      Anade("bytes " + std::to_string(n) + (bComodines ? " with ??" : " exact"),
            Bytes(n, bComodines), kTipoBytes, false);

  std::vector<std::function<double()>> jobs = {
      [&] { return LeeCrudo(pid, kAleatoria, kTamAleatoria, buf); }};
  for (int nHilos : {1, 2})
    jobs.push_back([&, nHilos] {
      CEncontradas e;
      return Cronometra([&] { Primera(*p, kAleatoria, kBuscado, nHilos, e); });
    });
  for (Trabajo& x : trabajos)
    jobs.push_back([&p, &x] {
      CEncontradas e;
      ResultadoBusqueda r;
      const double t = Cronometra([&] { r = PrimeraBusqueda(*p, x.par, e); });
      x.nHalladas = e.GetCuenta();
      return r.eEstado == EstadoBusqueda::Completa ? t : 1e100;
    });
  const std::vector<double> t = Rondas(jobs, 3);
  const double tCrudo = t[0];
  const double dCuatro[3] = {0, tCrudo / t[1], tCrudo / t[2]};
  std::printf("first search over 1 GiB of pseudo-random bytes, raw read %.3f s\n", tCrudo);
  std::printf("  4-byte exact value: ratio to raw 1 thread %.2f, 2 threads %.2f\n", dCuatro[1],
              dCuatro[2]);
  double dPeor = 0;
  for (std::size_t i = 0; i < trabajos.size(); ++i) {
    const Trabajo& x = trabajos[i];
    const int nHilos = x.par.nHilos;
    const double dRazon = tCrudo / t[i + 3];
    // How many times slower than the 4-byte search: the goal is at most 1.2 when exact.
    const double dVeces = dCuatro[nHilos] / dRazon;
    if (x.bExacto && dVeces > dPeor) dPeor = dVeces;
    if (nHilos == 1) std::printf("  %-32s", x.strNombre.c_str());
    std::printf(" %d thread%s ratio %.2f (4-byte / this %.2f)", nHilos, nHilos > 1 ? "s" : "",
                dRazon, dVeces);
    if (nHilos == 2) std::printf(", %zu found\n", x.nHalladas);
  }
  std::printf("  slowest exact pattern against the 4-byte search: %.2f times (goal <= 1.2)\n",
              dPeor);
  Termina(pid);
  if (!bBien) std::printf("error: a pattern could not be made\n");
  return bBien ? 0 : 1;
}
