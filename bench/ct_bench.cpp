// Opening a .CT table of 100,000 entries (groups nested three deep, module-relative
// addresses, addresses relative to their group, pointer chains) against loading a .zm file
// of the same rows: time, the memory the rows hold, and how far the load raised the peak of
// the process, per row and as ratios of one run. Saving both is timed too. No goal: the
// figures are reported only.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/tabla_ct.h"
#include "medidas.h"
#include "model/archivo_zm.h"

namespace {

// Leaf entries only: Tabla() nests 10 x 10 x 10 groups of 100 entries, and main() stops unless the
// load reports exactly this many rows, so this constant and the loop bounds there have to change
// together.
constexpr int kEntradas = 100000;
constexpr int kRepeticiones = 5;

// 10 groups of 10 groups of 10 groups of 100 entries: a third absolute-chain pointers of
// depth 2, a third module-relative, a third relative to their group's address.
std::string Tabla() {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CheatTable>\n<CheatEntries>\n";
  // One counter gives the IDs of groups and entries alike, in document order, so none repeats: the
  // first area is 0, its first zone 1, that zone's first object 2, and the first value 3.
  int n = 0;
  // Every piece is formatted here and then appended; the longest one stays well under 512
  // characters, so snprintf cuts nothing.
  char buf[512];
  for (int a = 0; a < 10; ++a) {
    std::snprintf(buf, sizeof buf,
                  "<CheatEntry><ID>%d</ID><Description>\"Area %d\"</Description>"
                  "<GroupHeader>1</GroupHeader><CheatEntries>\n",
                  n++, a);
    s += buf;
    for (int b = 0; b < 10; ++b) {
      std::snprintf(buf, sizeof buf,
                    "<CheatEntry><ID>%d</ID><Description>\"Zone %d\"</Description>"
                    "<GroupHeader>1</GroupHeader><CheatEntries>\n",
                    n++, b);
      s += buf;
      for (int c = 0; c < 10; ++c) {
        std::snprintf(buf, sizeof buf,
                      "<CheatEntry><ID>%d</ID><Description>\"Object %d\"</Description>"
                      "<GroupHeader>1</GroupHeader><Address>\"game.exe\"+%X</Address>"
                      "<CheatEntries>\n",
                      n++, c, 0x10000 + (a * 100 + b * 10 + c) * 0x100);
        s += buf;
        for (int e = 0; e < 100; ++e) {
          // Running number of the entry over the whole table, 0 to 99999: a=1, b=2, c=3, e=4 gives
          // 12304. That is 4 modulo 6, so a Float, and 1 modulo 3, so it gets the address
          // "libgame.dll"+30C040.
          const int k = ((a * 10 + b) * 10 + c) * 100 + e;
          const char* pTipo = (k % 6 == 0)   ? "Byte"
                              : (k % 6 == 1) ? "2 Bytes"
                              : (k % 6 == 2) ? "4 Bytes"
                              : (k % 6 == 3) ? "8 Bytes"
                              : (k % 6 == 4) ? "Float"
                                             : "Double";
          // Both choices come from k, so type and address kind go together: pointer chains are
          // Byte or 8 Bytes, module-relative entries 2 Bytes or Float, and group-relative ones 4
          // Bytes or Double.
          if (k % 3 == 0)
            std::snprintf(buf, sizeof buf,
                          "<CheatEntry><ID>%d</ID><Description>\"Value %d\"</Description>"
                          "<VariableType>%s</VariableType><Address>\"game.exe\"+%X</Address>"
                          "<Offsets><Offset>%X</Offset><Offset>10</Offset></Offsets>"
                          "</CheatEntry>\n",
                          n++, k, pTipo, 0x200000 + k * 8, (k % 64) * 4);
          else if (k % 3 == 1)
            std::snprintf(buf, sizeof buf,
                          "<CheatEntry><ID>%d</ID><Description>\"Value %d\"</Description>"
                          "<VariableType>%s</VariableType><Address>\"libgame.dll\"+%X</Address>"
                          "</CheatEntry>\n",
                          n++, k, pTipo, 0x300000 + k * 4);
          else
            std::snprintf(buf, sizeof buf,
                          "<CheatEntry><ID>%d</ID><Description>\"Value %d\"</Description>"
                          "<VariableType>%s</VariableType><Address>+%X</Address></CheatEntry>\n",
                          n++, k, pTipo, e * 4);
          s += buf;
        }
        // Each group's opening text leaves both its CheatEntry and its inner CheatEntries open;
        // they are closed here, once the children are written.
        s += "</CheatEntries></CheatEntry>\n";
      }
      s += "</CheatEntries></CheatEntry>\n";
    }
    s += "</CheatEntries></CheatEntry>\n";
  }
  s += "</CheatEntries>\n</CheatTable>\n";
  return s;
}

struct Medida {
  double dSegundos = 1e9;  // the best of the repetitions
  double dRetenidos = 0;   // bytes the rows hold, per row
  double dPico = 0;        // peak raised by one load in a fresh process, per row
};

// Peak raised by one load, per row, in a fresh process of this program that does only that
// load ("--pico ct|zm FILE"); -1 when it could not be measured.
double PicoPorFila(const char* pszClase, const std::string& strRuta) {
  // The pid is spelled out because popen runs the command through a shell, where /proc/self would
  // no longer mean this process. The single quotes keep a path with spaces in one argument; the
  // path itself must hold no single quote.
  const std::string strOrden =
      "/proc/" + std::to_string(getpid()) + "/exe --pico " + pszClase + " '" + strRuta + "'";
  FILE* f = popen(strOrden.c_str(), "r");
  if (f == nullptr) return -1;
  double d = -1;
  // A child that fails prints no number, so the read fails and -1 stands for "not measured".
  if (std::fscanf(f, "%lf", &d) != 1) d = -1;
  pclose(f);
  return d;
}

// The child's side of PicoPorFila: it does one load and prints a single number for the parent to
// read. A peak never goes down, so earlier work in the same process would hide what this load
// adds.
int Pico(const std::string& strClase, const std::string& strRuta) {
  CDirecciones lista;
  const long nAntes = PicoKiB();
  if (strClase == "ct")
    CargaTablaCt(strRuta, lista, UINT32_MAX);
  else
    CArchivoZm::CargaFichero(strRuta, lista);
  // An empty list would make the division below one by zero; leaving without output is what makes
  // the parent report -1.
  if (lista.IsEmpty()) return 1;
  std::printf("%f\n", (PicoKiB() - nAntes) * 1024.0 / lista.GetCount());
  return 0;
}

// The time is the best of the repetitions, while the held memory is that of the last one. pszClase
// has to name the same kind of load as carga, since the child process picks its loader from it.
template <typename F>
Medida Mide(F carga, const char* pszClase, const std::string& strRuta) {
  Medida m;
  m.dPico = PicoPorFila(pszClase, strRuta);
  for (int i = 0; i < kRepeticiones; ++i) {
    // A new list for each round, so every load starts empty and the rows of the round before are
    // not counted in dAntes.
    CDirecciones lista;
    const double dAntes = BytesEnUso();
    const auto inicio = std::chrono::steady_clock::now();
    carga(lista);
    m.dSegundos = std::min(m.dSegundos, Segundos(inicio));
    // Read while lista is still alive, and after the clock has been read, so this accounting adds
    // nothing to the time.
    m.dRetenidos = (BytesEnUso() - dAntes) / lista.GetCount();
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode leaves before the folder and the table are made, so its peak holds none of that
  // work.
  if (argc == 4 && std::string(argv[1]) == "--pico") return Pico(argv[2], argv[3]);
  // The pid in the name keeps the files of two runs at the same time apart.
  const std::filesystem::path carpeta =
      std::filesystem::temp_directory_path() / ("ct_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(carpeta);
  const std::string strCt = (carpeta / "tabla.CT").string();
  const std::string strZm = (carpeta / "tabla.zm").string();
  const std::string strTabla = Tabla();
  {
    // The inner block closes the stream, so the whole text is in the file before it is loaded.
    std::ofstream f(strCt, std::ios::binary);
    f << strTabla;
  }
  int nFilas = 0;
  {
    CDirecciones filas;
    const ResultadoCt r = CargaTablaCt(strCt, filas, UINT32_MAX);
    // The figures are per row, so they mean something only if the whole table was read: success,
    // all 100,000 rows and nothing in m_Omitidas.
    if (!r.Correcto() || r.m_nFilas != kEntradas || !r.m_Omitidas.empty()) {
      std::printf("ct: the table gave %d rows (%s)\n", r.m_nFilas, r.m_strDetalle.c_str());
      return 1;
    }
    std::string strError;
    // The .zm file is written from the rows just read from the .CT, which is what makes the two
    // loads comparable.
    if (CArchivoZm::GuardaFichero(strZm, filas, strError) != ErrorZm::Ninguno) {
      std::printf("ct: %s\n", strError.c_str());
      return 1;
    }
    nFilas = filas.GetCount();
  }
  const Medida ct = Mide([&](CDirecciones& l) { CargaTablaCt(strCt, l, UINT32_MAX); }, "ct", strCt);
  const Medida zm = Mide([&](CDirecciones& l) { CArchivoZm::CargaFichero(strZm, l); }, "zm", strZm);

  CDirecciones filas;
  CargaTablaCt(strCt, filas, UINT32_MAX);
  double dGuardaCt = 1e9, dGuardaZm = 1e9;
  std::string strError;
  // The two saves alternate, so a slow spell of the machine tends to touch both. Each round writes
  // over the same two copies, and the fastest of each is kept.
  for (int i = 0; i < kRepeticiones; ++i) {
    auto inicio = std::chrono::steady_clock::now();
    GuardaTablaCt((carpeta / "copia.CT").string(), filas, strError);
    dGuardaCt = std::min(dGuardaCt, Segundos(inicio));
    inicio = std::chrono::steady_clock::now();
    CArchivoZm::GuardaFichero((carpeta / "copia.zm").string(), filas, strError);
    dGuardaZm = std::min(dGuardaZm, Segundos(inicio));
  }
  // The sizes have to be taken before the folder is removed.
  const auto nBytesCt = std::filesystem::file_size(strCt);
  const auto nBytesZm = std::filesystem::file_size(strZm);
  std::filesystem::remove_all(carpeta);

  std::printf("ct: %d entries in nested groups (%ju bytes of .CT, %ju of .zm), best of %d\n",
              nFilas, static_cast<std::uintmax_t>(nBytesCt), static_cast<std::uintmax_t>(nBytesZm),
              kRepeticiones);
  // Seconds become microseconds per row: 0.25 s over 100,000 rows is 2.50 us. A peak shown as -1
  // means the child gave no figure.
  std::printf("ct: open .CT %.3f s (%.2f us/row), rows hold %.0f B/row, peak raised %.0f B/row\n",
              ct.dSegundos, ct.dSegundos * 1e6 / nFilas, ct.dRetenidos, ct.dPico);
  std::printf("ct: load .zm %.3f s (%.2f us/row), rows hold %.0f B/row, peak raised %.0f B/row\n",
              zm.dSegundos, zm.dSegundos * 1e6 / nFilas, zm.dRetenidos, zm.dPico);
  std::printf("ct: .CT / .zm: time %.2fx, held memory %.2fx, peak %.2fx\n",
              ct.dSegundos / zm.dSegundos, ct.dRetenidos / zm.dRetenidos, ct.dPico / zm.dPico);
  std::printf("ct: save .CT %.3f s, save .zm %.3f s: %.2fx\n", dGuardaCt, dGuardaZm,
              dGuardaCt / dGuardaZm);
  return 0;
}
