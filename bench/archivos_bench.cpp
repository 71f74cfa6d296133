// Loading a large address-list file: the file read alone, and the read plus the rebuild of
// the window's table, as a load does. Figures of one run; the read is also given as a ratio
// to copying the same bytes from the page cache. Then a text import of a million lines: its
// time, the memory its rows keep, and how far it raised the peak of the process.

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app_bench.h"
#include "files/archivos_gui.h"
#include "files/importa_texto.h"
#include "medidas.h"
#include "model/archivo_zm.h"
#include "table/lista_direcciones_gui.h"

namespace {

constexpr int kRegistros = 100000;

// A text import of a million lines into an empty table, as the command does it once the
// file is chosen: its time, and the memory the table holds afterwards per row.
void MideImportacion(const QTemporaryDir& carpeta) {
  constexpr int kLineas = 1000000;
  std::string strTexto;
  for (int i = 0; i < kLineas; ++i) {
    char szLinea[64];
    std::snprintf(szLinea, sizeof szLinea, "%08X\t4\tRecord number %d\n",
                  0x00400000u + static_cast<DWORD>(i) * 4u, i);
    strTexto += szLinea;
  }
  const QString strRuta = carpeta.filePath("grande.txt");
  {
    std::ofstream f(strRuta.toStdString(), std::ios::binary);
    f << strTexto;
  }
  const std::size_t nBytes = strTexto.size();
  strTexto = std::string();
  CZelmorinDlg dlg;
  dlg.ParaTemporizador(103);
  dlg.ParaTemporizador(104);
  const double dAntes = BytesEnUso();
  const long nPicoAntes = PicoKiB();
  const auto inicio = std::chrono::steady_clock::now();
  ImportaArchivoTexto(&dlg, strRuta, false);
  const double dTiempo = Segundos(inicio);
  const double dPorFila = (BytesEnUso() - dAntes) / kLineas;
  std::printf(
      "text import of %d lines (%zu bytes): %.3f s, %d rows, %.0f bytes held per row, "
      "peak raised by %.0f bytes per row\n",
      kLineas, nBytes, dTiempo, dlg.m_ListaValidas->topLevelItemCount(), dPorFila,
      (PicoKiB() - nPicoAntes) * 1024.0 / kLineas);
}

}  // namespace

int main(int argc, char** argv) {
  CAppBench app(argc, argv);
  QTemporaryDir carpeta;
  setenv("XDG_CONFIG_HOME", carpeta.path().toLocal8Bit().constData(), 1);

  CDirecciones lista;
  std::string strTexto;
  for (int i = 0; i < kRegistros; ++i) {
    const DWORD dw = 0x00400000u + static_cast<DWORD>(i) * 4u;
    auto* p = new CDireccion(dw, '4', "Record number " + std::to_string(i), 0);
    if (i % 10 == 0) {
      p->SetValorCongelado(new BYTE[4]{1, 2, 3, 4});
      p->SetCongelado(1);
    }
    lista.AddTail(p);
    char szLinea[64];
    std::snprintf(szLinea, sizeof szLinea, "%08X\t4\tRecord number %d\n", dw, i);
    strTexto += szLinea;
  }
  const std::string strRuta = carpeta.filePath("grande.zm").toStdString();
  std::string strError;
  if (CArchivoZm::GuardaFichero(strRuta, lista, strError) != ErrorZm::Ninguno) {
    std::fprintf(stderr, "%s\n", strError.c_str());
    return 1;
  }

  auto inicio = std::chrono::steady_clock::now();
  std::vector<char> bytes;
  {
    std::ifstream f(strRuta, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  const double dCopia = Segundos(inicio);

  CZelmorinDlg dlg;
  inicio = std::chrono::steady_clock::now();
  CDirecciones leidas;
  const ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leidas);
  const double dLectura = Segundos(inicio);
  inicio = std::chrono::steady_clock::now();
  leidas.TraspasaA(dlg.m_Validas);
  dlg.ActualizaValidas();
  const double dTabla = Segundos(inicio);

  inicio = std::chrono::steady_clock::now();
  const ResultadoImportacion importacion = AnalizaTextoImportado(strTexto);
  const double dTexto = Segundos(inicio);

  MideImportacion(carpeta);

  std::printf("records read: %d of %d (%zu bytes), text lines: %zu\n", r.m_nRegistros, kRegistros,
              bytes.size(), importacion.m_Lineas.size());
  std::printf("file read:              %.3f s (%.1f x copying its bytes)\n", dLectura,
              dCopia > 0 ? dLectura / dCopia : 0.0);
  std::printf("table rebuild:          %.3f s\n", dTabla);
  std::printf("load (read + rebuild):  %.3f s\n", dLectura + dTabla);
  std::printf("text import parsing:    %.3f s\n", dTexto);
  return 0;
}
