// The pointer results window on a simulated game, in both languages: memory unmapped during
// the scan is told and the chains read before stay; ">" adds the chains the table still
// takes and refuses the rest; results never saved are replaced by a scan or a file only
// when the user says so.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "gui/entorno.h"
#include "pointers/resultados_gui.h"
#include "process/objetivo.h"
#include "search_modales.h"
#include "table/tabla.h"

namespace {

constexpr DWORD kPid = 0x4D3;
constexpr QWORD kModulo = 0x400000;
constexpr QWORD kHeap = 0x10000000;
constexpr QWORD kObjeto = kHeap + 0x5000;
constexpr QWORD kValor = kObjeto + 0x28;
constexpr int kEstaticas = 10;  // static pointers straight to the object

class PunterosResultados : public EnCadaIdioma<> {
 protected:
  PunterosResultados() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.SetVista(kPid, Vista::Bits64);
    Zona(kModulo, 0x1000, false, "/juego/game");
    Zona(kModulo + 0x1000, 0x1000, true, "/juego/game");
    Zona(kModulo + 0x2000, 0x1000, true, "");
    Zona(kHeap, 0x10000, true, "[heap]");
    m_Objetivo.eVista = Vista::Bits64;
    InstalaObjetivo(&m_Objetivo);
    // [game+1000+8i]+28 for each i, and [[game+2000]+10]+28 through another heap object.
    for (int i = 0; i < kEstaticas; ++i)
      m_Sim.EscribeDato(kPid, kModulo + 0x1000 + 8 * static_cast<QWORD>(i), kObjeto);
    m_Sim.EscribeDato(kPid, kModulo + 0x2000, kHeap + 0x1000);
    m_Sim.EscribeDato(kPid, kHeap + 0x1010, kObjeto);
    m_Sim.EscribeDato(kPid, kValor, std::uint32_t{4242});
    m_pDlg = std::make_unique<CZelmorinDlg>();
    m_pDlg->m_dwProceso = kPid;
    m_pDlg->m_strProceso = QStringLiteral("juego");
    m_pResultados = CResultadosDlg::De(*m_pDlg, true);
  }
  ~PunterosResultados() override { InstalaObjetivo(nullptr); }

  void Zona(QWORD qwInicio, QWORD qwTamano, bool bEscritura, const std::string& strRuta) {
    m_Sim.AnadeRegion(kPid, qwInicio, qwTamano, MEM_COMMIT,
                      bEscritura ? PAGE_READWRITE : PAGE_READONLY);
    Mapeo m;
    m.qwInicio = qwInicio;
    m.qwFin = qwInicio + qwTamano;
    m.bLectura = true;
    m.bEscritura = bEscritura;
    m.strRuta = strRuta;
    m.qwInodo = strRuta.starts_with("/") ? 1 : 0;
    m_Objetivo.mapeos.push_back(m);
  }

  // A scan of the value with the default settings; returns the windows it showed.
  QStringList Escanea(std::vector<CGuion::Paso> pasos = {}) {
    CGuion guion(std::move(pasos));
    AjustesPunteros ajustes;
    ajustes.qwDestino = kValor;
    m_pResultados->Escanea(ajustes, '4');
    return guion.m_Ventanas;
  }
  // Answers the question with Yes or No, after checking its buttons.
  static CGuion::Paso Responde(bool bSi) {
    return [bSi](QWidget* pVentana) {
      auto* pCaja = qobject_cast<QMessageBox*>(pVentana);
      EXPECT_NE(pCaja, nullptr);
      if (pCaja == nullptr) {
        pVentana->close();
        return;
      }
      EXPECT_EQ(pCaja->button(QMessageBox::Yes)->text(), Cadena(562));
      EXPECT_EQ(pCaja->button(QMessageBox::No)->text(), Cadena(563));
      pCaja->button(bSi ? QMessageBox::Yes : QMessageBox::No)->click();
    };
  }
  std::uint64_t Cuenta() const { return m_pResultados->Resultados().GetCuenta(); }
  static QString Aviso(const QString& strTexto) { return Cadena(107) + "|" + strTexto; }

  CServiciosSimulados m_Sim;
  CServiciosCerrados m_Cerrados{m_Sim};
  CInstalacionServicios m_Instalacion{m_Cerrados};
  ObjetivoDePrueba m_Objetivo;
  std::unique_ptr<CZelmorinDlg> m_pDlg;
  CResultadosDlg* m_pResultados = nullptr;
};

TEST_P(PunterosResultados, MemoriaQuitadaDuranteElEscaneoLoDiceYGuardaLoLeido) {
  // The heap leaves at the pass's first read: the chain through it goes, the static
  // pointers read before stay.
  bool bQuitada = false;
  m_Cerrados.m_AlLeer = [&] {
    if (bQuitada) return;
    bQuitada = true;
    m_Sim.QuitaRegion(kPid, kHeap);
  };
  EXPECT_EQ(Escanea({CGuion::Acepta()}), QStringList{Aviso(Cadena(545))});
  m_Cerrados.m_AlLeer = nullptr;
  EXPECT_TRUE(bQuitada);
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas));
  EXPECT_FALSE(m_pDlg->BuscaEnCurso());
}

TEST_P(PunterosResultados, MayorAnadeLoQueCabeYRechazaElResto) {
  EXPECT_EQ(Escanea(), QStringList{});
  ASSERT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
  // Rows up to three short of the table's limit.
  for (int i = 0; i < kMaxFilas - 3; ++i)
    m_pDlg->m_Validas.AddTail(new CDireccion(0x1000u + 4u * static_cast<DWORD>(i), '4', "f", 0));
  QTableView& vista = m_pResultados->Vista();
  const auto Selecciona = [&](int nFilas) {
    vista.clearSelection();
    vista.selectionModel()->select(
        QItemSelection(vista.model()->index(0, 0), vista.model()->index(nFilas - 1, 3)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // Five chosen: the first three fit.
  Selecciona(5);
  {
    CGuion guion({CGuion::Acepta()});
    Control<QPushButton>(m_pResultados, 1084)->click();
    EXPECT_EQ(guion.m_Ventanas,
              QStringList{Aviso(Cadena(560).arg(QString::number(kMaxFilas), QString::number(3),
                                                QString::number(5)))});
  }
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), kMaxFilas);
  CadenaPunteros tercera;
  ASSERT_TRUE(m_pResultados->Resultados().Cadena(2, tercera));
  EXPECT_NE(m_pDlg->m_Validas.BuscaMisma(&tercera.forma, false, 0), nullptr);
  CadenaPunteros cuarta;
  ASSERT_TRUE(m_pResultados->Resultados().Cadena(3, cuarta));
  EXPECT_EQ(m_pDlg->m_Validas.BuscaMisma(&cuarta.forma, false, 0), nullptr);
  // The table is full: nothing more is added.
  Selecciona(kEstaticas + 1);
  {
    CGuion guion({CGuion::Acepta()});
    Control<QPushButton>(m_pResultados, 1084)->click();
    EXPECT_EQ(guion.m_Ventanas, QStringList{Aviso(Cadena(559).arg(QString::number(kEstaticas + 1),
                                                                  QString::number(kMaxFilas)))});
  }
  EXPECT_EQ(m_pDlg->m_Validas.GetCount(), kMaxFilas);
}

TEST_P(PunterosResultados, ResultadosSinGuardarSoloSeReemplazanSiSeDice) {
  const QString strPregunta = Cadena(521) + "|" + Cadena(561);
  // The first scan replaces nothing; the next one asks, and No keeps the results as they
  // are without scanning.
  EXPECT_EQ(Escanea(), QStringList{});
  ASSERT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
  m_Sim.EscribeDato(kPid, kModulo + 0x1000, std::uint64_t{0});  // one chain fewer now
  EXPECT_EQ(Escanea({Responde(false)}), QStringList{strPregunta});
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
  EXPECT_EQ(Escanea({Responde(true)}), QStringList{strPregunta});
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas));

  // Saved results are replaced without a question, by a scan or by a file.
  QTemporaryDir carpeta;
  const QString strArchivo = carpeta.filePath("cadenas.zmp");
  ASSERT_TRUE(m_pResultados->Guarda(strArchivo));
  m_Sim.EscribeDato(kPid, kModulo + 0x1000, kObjeto);
  EXPECT_EQ(Escanea(), QStringList{});
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
  // These are not saved: a file asks first.
  {
    CGuion guion({Responde(false)});
    EXPECT_FALSE(m_pResultados->Abre(strArchivo));
    EXPECT_EQ(guion.m_Ventanas, QStringList{strPregunta});
  }
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
  {
    CGuion guion({Responde(true)});
    EXPECT_TRUE(m_pResultados->Abre(strArchivo));
    EXPECT_EQ(guion.m_Ventanas, QStringList{strPregunta});
  }
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas));
  // Loaded from a file, they are saved.
  EXPECT_EQ(Escanea(), QStringList{});
  EXPECT_EQ(Cuenta(), static_cast<std::uint64_t>(kEstaticas + 1));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, PunterosResultados, ::testing::ValuesIn(kIdiomas), NombreIdioma);

}  // namespace
