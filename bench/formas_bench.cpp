// First searches by form on a real process: over the 1 GiB of pseudo-random bytes of a
// child of this program, an exact value, a range and a rounded value of each type against
// the raw read of those bytes, then a next search with a value and with a range over an
// unknown start. Every figure is a ratio between measurements of this one run.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/objetivo_hijo.h"
#include "search/busqueda.h"

namespace {

// Ranges and rounded floats: a first search over the 1 GiB of pseudo-random bytes for
// an exact value, a range and (floats) a rounded value of each type, each against the raw
// read of those bytes, in one run of interleaved rounds. Goal: the ratio of each form to
// the raw read is the exact search's of the same type.
// strTipos: the type codes to measure (all when empty); bCopia: the next searches over a
// copy too.
bool Formas(CProceso& p, pid_t pid, std::vector<char>& buf, const std::string& strTipos,
            bool bCopia) {
  const struct Tipo {
    char cTipo;
    const char* pszNombre;
    const char* pszExacto;
    const char* pszRango;
    const char* pszAproximado;  // null: none for whole numbers
  } tipos[] = {
      {'1', "1 byte", "90", "90..91", nullptr},
      {'2', "2 bytes", "23063", "23056..23071", nullptr},
      {'4', "4 bytes", "1511506142", "1000..1999", nullptr},
      {'8', "8 bytes", "6491869447898551928", "0..1099511627775", nullptr},
      {'f', "float", "1.5", "1000..1001", "~1.5001"},
      {'d', "double", "1.5", "1000..1000.001", "~1.50001"},
  };
  struct Trabajo {
    const Tipo* pTipo;
    const char* pszTexto;
    int nHilos;
    std::size_t nHalladas = 0;
  };
  std::vector<Trabajo> trabajos;
  for (const Tipo& t : tipos)
    if (strTipos.empty() || strTipos.find(t.cTipo) != std::string::npos)
      for (const char* psz : {t.pszExacto, t.pszRango, t.pszAproximado})
        if (psz)
          for (int nHilos : {1, 2}) trabajos.push_back({&t, psz, nHilos});
  bool bBien = true;
  std::vector<std::function<double()>> jobs = {
      [&] { return LeeCrudo(pid, kAleatoria, kTamAleatoria, buf); }};
  for (Trabajo& x : trabajos) {
    PeticionBusqueda par;
    par.rango = {kAleatoria, kAleatoria};
    par.nHilos = x.nHilos;
    Criterio& c = par.criterio;
    c.cTipo = x.pTipo->cTipo;
    c.nTamano = x.pTipo->cTipo == 'f' ? 4 : (x.pTipo->cTipo == 'd' ? 8 : x.pTipo->cTipo - '0');
    c.eForma = InterpretaForma(x.pszTexto, c.cTipo, 0, c.valor);
    bBien &= c.eForma != Forma::Ninguna;
    jobs.push_back([&p, &x, par] {
      CEncontradas e;
      ResultadoBusqueda r;
      const double t = Cronometra([&] { r = PrimeraBusqueda(p, par, e); });
      x.nHalladas = e.GetCuenta();
      return r.eEstado == EstadoBusqueda::Completa ? t : 1e100;
    });
  }
  const std::vector<double> t = Rondas(jobs, 3);
  const double tCrudo = t[0];
  std::printf("first search over the 1 GiB of pseudo-random bytes by form, raw read %.3f s:\n",
              tCrudo);
  // Per type: the exact search's ratio, then each form's and its share of the exact one's.
  double dExacto[3] = {};
  for (std::size_t i = 0; i < trabajos.size(); ++i) {
    const Trabajo& x = trabajos[i];
    const double dRazon = tCrudo / t[i + 1];
    const bool bExacto = x.pszTexto == x.pTipo->pszExacto;
    if (bExacto) dExacto[x.nHilos] = dRazon;
    if (i % 2 == 0) std::printf("  %-7s %-21s", x.pTipo->pszNombre, x.pszTexto);
    std::printf(" %d thread%s %.3f s ratio to raw %.2f", x.nHilos, x.nHilos > 1 ? "s" : "",
                t[i + 1], dRazon);
    if (!bExacto) std::printf(" (/ exact %.2f)", dRazon / dExacto[x.nHilos]);
    if (i % 2 == 1) std::printf(", %zu found\n", x.nHalladas);
    if (i % 2 == 1 && trabajos[i - 1].nHalladas != x.nHalladas) bBien = false;
  }
  std::printf("  goal: each form's ratio to raw / the exact search's of its type = 1\n");
  if (!bCopia) return bBien;

  // Over a copy: an unknown start of 4-byte values over the 1 GiB (not timed), then a next
  // search for a value or for a range over all of its candidates, 2 threads.
  std::size_t nQuedan[2] = {};
  auto SobreCopia = [&](int i, const char* pszTexto) {
    return [&, i, pszTexto] {
      PeticionBusqueda par;
      par.rango = {kAleatoria, kAleatoria};
      par.criterio.eForma = Forma::Desconocido;
      CEncontradas e;
      PrimeraBusqueda(p, par, e);
      par.criterio.eForma = InterpretaForma(pszTexto, '4', 0, par.criterio.valor);
      const double t = Cronometra([&] { SiguienteBusqueda(p, par, e); });
      nQuedan[i] = e.GetCuenta();
      return t;
    };
  };
  const std::vector<double> tc =
      Rondas({SobreCopia(0, "1511506142"), SobreCopia(1, "1000..1999")}, 2);
  std::printf(
      "next search over an unknown start of the 1 GiB, 4 bytes, 2 threads: a value %.3f s "
      "(%zu kept), a range %.3f s (%zu kept), range / value %.2f (goal: 1)\n",
      tc[0], nQuedan[0], tc[1], nQuedan[1], tc[1] / tc[0]);
  return bBien;
}

}  // namespace

// An argument, when given, holds the type codes to measure ("1", "14f"), without the
// searches over a copy.
int main(int argc, char** argv) {
  pid_t pid;
  const std::unique_ptr<CProceso> p = ObjetivoParaMedir(kRegAleatoria, pid);
  std::vector<char> buf(65536);
  const bool bBien = Formas(*p, pid, buf, argc > 1 ? argv[1] : "", argc < 2);
  Termina(pid);
  std::printf("results identical for 1 and 2 threads: %s\n", bBien ? "yes" : "NO");
  return bBien ? 0 : 1;
}
