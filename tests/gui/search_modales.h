#pragma once

// Helpers of the window tests: a script that answers the modal windows one after another,
// a fixture run in each language, and simulated services that the search engine may call
// from several threads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/plantilla_gui.h"
#include "process/services.h"
#include "process/sim_services.h"
#include "resources/cadenas.h"
#include "table/lista_direcciones_gui.h"

// What to do in the value dialog. -1 leaves a combo box or the check box as it opened.
struct EntradaDato {
  QString strDato;
  int nTipo = -1;
  int nBase = 0;
  int nInvertir = -1;
  bool bAceptar = true;
};

// Answers the modal windows that open while it lives: the i-th window gets the i-th step;
// windows beyond the steps are closed. Every window answered is recorded as
// "title|text" (the text of a message box; empty for other windows).
class CGuion {
 public:
  using Paso = std::function<void(QWidget*)>;

  explicit CGuion(std::vector<Paso> pasos = {}) : m_Pasos(std::move(pasos)) {
    m_Reloj.setInterval(10);
    QObject::connect(&m_Reloj, &QTimer::timeout, [this] { Responde(); });
    m_Reloj.start();
  }

  // Fills in the value dialog and ends it with OK or Cancel.
  static Paso Dato(EntradaDato entrada) {
    return [entrada](QWidget* pDlg) {
      Control<QLineEdit>(pDlg, 1006)->setText(entrada.strDato);
      if (entrada.nTipo >= 0) Control<QComboBox>(pDlg, 1015)->setCurrentIndex(entrada.nTipo);
      if (entrada.nBase >= 0) Control<QComboBox>(pDlg, 1019)->setCurrentIndex(entrada.nBase);
      if (entrada.nInvertir >= 0) Control<QCheckBox>(pDlg, 1047)->setChecked(entrada.nInvertir);
      // Clicked from the event loop, not from this timer's call: a message box that OK
      // opens must be answered by this same timer.
      QTimer::singleShot(0, Control<QPushButton>(pDlg, entrada.bAceptar ? 1 : 2),
                         &QPushButton::click);
    };
  }
  // Types a name into the file dialog and confirms it, as its Open or Save button does.
  static Paso Elige(const QString& strRuta) {
    return [strRuta](QWidget* pVentana) {
      auto* pDlg = qobject_cast<QFileDialog*>(pVentana);
      ASSERT_NE(pDlg, nullptr) << pVentana->metaObject()->className();
      pDlg->selectFile(strRuta);
      // Later, so that the script can answer the overwrite question this may open.
      QTimer::singleShot(0, pDlg, [pDlg] { static_cast<QDialog*>(pDlg)->accept(); });
    };
  }
  // Ends a message box with its OK button.
  static Paso Acepta() {
    return [](QWidget* pVentana) {
      if (auto* pCaja = qobject_cast<QMessageBox*>(pVentana)) {
        pCaja->button(QMessageBox::Ok)->click();
      } else {
        pVentana->close();
      }
    };
  }

  QStringList m_Ventanas;

 private:
  void Responde() {
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr || (pModal == m_pUltima && pModal->isVisible())) return;
    m_pUltima = pModal;
    auto* pCaja = qobject_cast<QMessageBox*>(pModal);
    m_Ventanas << pModal->windowTitle() + QLatin1Char('|') + (pCaja ? pCaja->text() : QString());
    if (m_nPaso < m_Pasos.size()) {
      m_Pasos[m_nPaso++](pModal);
    } else {
      pModal->close();
    }
  }

  std::vector<Paso> m_Pasos;
  std::size_t m_nPaso = 0;
  QPointer<QWidget> m_pUltima;
  QTimer m_Reloj;
};

// A fixture (over Base) whose tests run once in each language: the language is set before
// each test and English again after it. Instantiate it with
// INSTANTIATE_TEST_SUITE_P(Idiomas, Suite, ::testing::ValuesIn(kIdiomas), NombreIdioma).
template <class Base = ::testing::Test>
class EnCadaIdioma : public Base, public ::testing::WithParamInterface<Idioma> {
 protected:
  void SetUp() override {
    FijaIdioma(GetParam());
    Base::SetUp();
  }
  void TearDown() override {
    Base::TearDown();
    FijaIdioma(Idioma::Ingles);
  }
  static bool Espanol() { return GetParam() == Idioma::Espanol; }
};

inline constexpr Idioma kIdiomas[] = {Idioma::Ingles, Idioma::Espanol};

inline std::string NombreIdioma(const ::testing::TestParamInfo<Idioma>& info) {
  return info.param == Idioma::Espanol ? "Espanol" : "Ingles";
}

// The simulated services with every handle call serialised (the engine may read from
// several threads) and optional observers of every region query and every read, called on
// the calling thread with the lock held.
class CServiciosCerrados : public CServiciosProceso {
 public:
  explicit CServiciosCerrados(CServiciosSimulados& sim) : m_Sim(sim) {}

  std::function<void(QWORD)> m_AlConsultar;
  std::function<void()> m_AlLeer;

  std::unique_ptr<CProceso> OpenProcess(DWORD dwAcceso, BOOL bHeredar, DWORD dwProceso) override {
    std::unique_ptr<CProceso> p = m_Sim.OpenProcess(dwAcceso, bHeredar, dwProceso);
    if (!p) return nullptr;
    return std::make_unique<CCerrado>(std::move(p), *this);
  }
  bool CreaInstantanea(std::vector<EntradaProceso>& procesos) override {
    return m_Sim.CreaInstantanea(procesos);
  }

 private:
  class CCerrado : public CProceso {
   public:
    CCerrado(std::unique_ptr<CProceso> p, CServiciosCerrados& s) : m_p(std::move(p)), m_s(s) {}
    Vista GetVista() const override { return m_p->GetVista(); }
    std::size_t VirtualQueryEx(DWORD dw, MEMORY_BASIC_INFORMATION* pInfo) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      if (m_s.m_AlConsultar) m_s.m_AlConsultar(dw);
      return m_p->VirtualQueryEx(dw, pInfo);
    }
    std::size_t VirtualQueryEx64(QWORD qw, MEMORY_BASIC_INFORMATION64* pInfo) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      if (m_s.m_AlConsultar) m_s.m_AlConsultar(qw);
      return m_p->VirtualQueryEx64(qw, pInfo);
    }
    bool ReadProcessMemory(QWORD dw, void* pDestino, std::size_t n) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      if (m_s.m_AlLeer) m_s.m_AlLeer();
      return m_p->ReadProcessMemory(dw, pDestino, n);
    }
    void LeeVarios(SolicitudLectura* p, std::size_t n) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      if (m_s.m_AlLeer) m_s.m_AlLeer();
      m_p->LeeVarios(p, n);
    }
    bool WriteProcessMemory(QWORD dw, const void* p, std::size_t n) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->WriteProcessMemory(dw, p, n);
    }
    bool VirtualProtectEx(QWORD a, QWORD b, DWORD c, DWORD* d) override {
      std::lock_guard<std::mutex> cerrojo(m_s.m_Cerrojo);
      return m_p->VirtualProtectEx(a, b, c, d);
    }
    bool PaginasIntocadas(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->PaginasIntocadas(a, b, v);
    }
    bool Termino() override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->Termino();
    }
    bool LimpiaMarcas() override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->LimpiaMarcas();
    }
    bool PaginasLimpias(QWORD a, QWORD b, std::vector<TramoPaginas>& v) override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->PaginasLimpias(a, b, v);
    }
    std::uint64_t GetLimpieza() override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      return m_p->GetLimpieza();
    }
    ~CCerrado() override {
      std::lock_guard<std::mutex> c(m_s.m_Cerrojo);
      m_p.reset();
    }

   private:
    std::unique_ptr<CProceso> m_p;
    CServiciosCerrados& m_s;
  };

  CServiciosSimulados& m_Sim;
  std::mutex m_Cerrojo;
};

// A main window on a simulated game (process kPid, name "juego", range mode "Win32",
// at most 50 listed addresses) with one zero-filled region at kBase.
class BusquedaSimulada : public ::testing::Test {
 protected:
  static constexpr DWORD kPid = 0x4D2;
  static constexpr DWORD kBase = 0x00400000;

  BusquedaSimulada() {
    m_Sim.AnadeProceso(kPid, "juego");
    m_Sim.AnadeRegion(kPid, kBase, 0x20000);
    m_pDlg = std::make_unique<CZelmorinDlg>();
    m_pDlg->m_dwProceso = kPid;
    m_pDlg->m_strProceso = QStringLiteral("juego");
    m_pDlg->m_nModoBusqueda = 1;
    m_pDlg->m_nMaxDirecciones = 50;
  }

  CZelmorinDlg& Dlg() { return *m_pDlg; }

  // Runs a command while the script answers its windows; returns what they showed.
  QStringList Ejecuta(void (CZelmorinDlg::*pComando)(), std::vector<CGuion::Paso> pasos) {
    CGuion guion(std::move(pasos));
    (m_pDlg.get()->*pComando)();
    return guion.m_Ventanas;
  }

  void Planta(const std::vector<DWORD>& direcciones, std::int32_t nValor) {
    for (DWORD dw : direcciones) m_Sim.EscribeDato(kPid, dw, nValor);
  }

  QString Etiqueta() { return Control<QLabel>(m_pDlg.get(), 1025)->text(); }
  QStringList Lista() {
    QStringList items;
    for (int i = 0; i < m_pDlg->m_ListaEncontradas->count(); ++i)
      items << m_pDlg->m_ListaEncontradas->item(i)->text();
    return items;
  }
  std::vector<DWORD> Candidatos() {
    std::vector<DWORD> v;
    m_pDlg->m_Encontradas.ParaCada([&v](DWORD dw) { v.push_back(dw); });
    return v;
  }

  CServiciosSimulados m_Sim;
  CServiciosCerrados m_Cerrados{m_Sim};
  CInstalacionServicios m_Instalacion{m_Cerrados};
  std::unique_ptr<CZelmorinDlg> m_pDlg;
};

inline const QString kDato = QStringLiteral("Data|");
inline const QString kDemasiadas =
    QStringLiteral("Warning|Too many found addresses. They won't be shown.");

// Rows of the window's table by their description: the index (-1 when none), the row (null
// when none) and its Value cell's text (empty when none).
inline int IndiceDeFila(const CZelmorinDlg& dlg, const std::string& strNombre) {
  for (int i = 0; i < dlg.m_ListaValidas->topLevelItemCount(); ++i)
    if (dlg.m_ListaValidas->topLevelItem(i)->text(0).toStdString() == strNombre) return i;
  return -1;
}
inline QTreeWidgetItem* FilaLlamada(const CZelmorinDlg& dlg, const std::string& strNombre) {
  const int i = IndiceDeFila(dlg, strNombre);
  return i < 0 ? nullptr : dlg.m_ListaValidas->topLevelItem(i);
}
inline QString ValorDeFila(const CZelmorinDlg& dlg, const std::string& strNombre) {
  const QTreeWidgetItem* p = FilaLlamada(dlg, strNombre);
  return p ? p->text(2) : QString();
}
