/*
 * Runs the value dialog modally under a script and checks what it shows, accepts, refuses and
 * hands back. In each test the caller fills the dialog's public members and points m_pValor at a
 * 16-byte buffer, then builds a CGuion whose steps operate the controls while exec() blocks. After
 * exec() returns, the test compares the buffer and the members with what it expects. Numbers go
 * into the caller's buffer, while texts and byte patterns come back through m_Largo or m_pLargo.
 * The script has to exist before exec() and has to end by closing the dialog.
 */
#include "search/dato_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <cstring>
#include <vector>

#include "app/plantilla_gui.h"
#include "model/texto_bytes.h"
#include "resources/cadenas.h"
#include "search_modales.h"

namespace {

using Buffer = std::array<BYTE, 16>;

// A single known byte everywhere lets a test tell the bytes the dialog wrote from those it left
// alone.
Buffer Lleno(BYTE b) {
  Buffer buffer;
  buffer.fill(b);
  return buffer;
}

// The buffer filled with 0xAA except for its first bytes.
Buffer Con(std::vector<BYTE> inicio) {
  // inicio may hold at most 16 bytes, as the copy below has no bounds check. Con({0xFF}) gives FF
  // followed by fifteen AA, so a write past the value's size shows up as a mismatch.
  Buffer buffer = Lleno(0xAA);
  for (std::size_t i = 0; i < inicio.size(); ++i) buffer[i] = inicio[i];
  return buffer;
}

class DatoIdioma : public EnCadaIdioma<> {};

// What the dialog shows when it opens, with the type fixed (next search, editing) or free.
TEST_P(DatoIdioma, ControlesAlAbrir) {
  const bool bEspanol = Espanol();
  // Only the type list and the reverse box depend on this flag; the text field and the base list
  // must be enabled in both rounds.
  for (BOOL bCambiarTipo : {FALSE, TRUE}) {
    SCOPED_TRACE(bCambiarTipo);
    Buffer valor = Lleno(0x11);
    CDatoDlg dlg;
    dlg.m_bCambiarTipo = bCambiarTipo;
    dlg.m_cTipo = 'f';
    dlg.m_nTamano = 4;
    dlg.m_bInvertir = TRUE;
    dlg.m_pValor = valor.data();

    // The step copies the state of the controls here because it is checked only after the dialog
    // has closed. The defaults differ from the expected values where it matters (nBase -1 against
    // 0, bMarcada false against true), so a step that never ran makes the test fail.
    struct {
      QString strTitulo, strCasilla, strTipo;
      bool bTipo = false, bCasilla = false, bDato = false, bBase = false, bMarcada = false;
      int nBase = -1;
      QStringList tipos, bases;
    } visto;
    CGuion guion({[&visto](QWidget* pVentana) {
      auto* pTipo = Control<QComboBox>(pVentana, 1015);
      auto* pBase = Control<QComboBox>(pVentana, 1019);
      auto* pCasilla = Control<QCheckBox>(pVentana, 1047);
      visto.strTitulo = pVentana->windowTitle();
      visto.strCasilla = pCasilla->text();
      visto.strTipo = pTipo->currentText();
      visto.bTipo = pTipo->isEnabled();
      visto.bCasilla = pCasilla->isEnabled();
      visto.bMarcada = pCasilla->isChecked();
      visto.bDato = Control<QLineEdit>(pVentana, 1006)->isEnabled();
      visto.bBase = pBase->isEnabled();
      visto.nBase = pBase->currentIndex();
      for (int i = 0; i < pTipo->count(); ++i) visto.tipos << pTipo->itemText(i);
      for (int i = 0; i < pBase->count(); ++i) visto.bases << pBase->itemText(i);
      // Button 2 is Cancel. Clicking it ends the modal loop, and exec() then returns Rejected.
      Control<QPushButton>(pVentana, 2)->click();
    }});
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);

    EXPECT_EQ(visto.strTitulo, bEspanol ? "Dato" : "Data");
    EXPECT_EQ(visto.strCasilla, bEspanol ? "Invierte Bytes" : "Reverse Bytes");
    // The order matters too: the scripted steps below choose a type by its index in this list, so
    // 0 is "1 Byte" and 4 is "float (Quake)".
    EXPECT_EQ(visto.tipos, QStringList({"1 Byte", "2 Bytes", "4 Bytes", "8 Bytes", "float (Quake)",
                                        "double", bEspanol ? "Texto" : "Text", "Bytes"}));
    EXPECT_EQ(visto.bases, QStringList({"Decimal", "Hexadecimal"}));
    EXPECT_EQ(visto.strTipo, "float (Quake)");
    EXPECT_TRUE(visto.bMarcada);
    EXPECT_EQ(visto.bTipo, bCambiarTipo != FALSE);
    EXPECT_EQ(visto.bCasilla, bCambiarTipo != FALSE);
    EXPECT_TRUE(visto.bDato);
    EXPECT_TRUE(visto.bBase);
    EXPECT_EQ(visto.nBase, 0);
  }
}

// Covers both TEST_P cases of this suite, including the tool tip one defined further down. The
// plain TEST cases run once, outside this parameter.
INSTANTIATE_TEST_SUITE_P(Idiomas, DatoIdioma, ::testing::ValuesIn(kIdiomas), NombreIdioma);

// OK writes the value into the caller's buffer (only its first size bytes, never
// reversed) and reports the type; it never refuses.
TEST(DatoDlg, AceptarEscribeElValorEnElBufferDelLlamador) {
  // Values are stored low byte first. -2 in 4 bytes is FFFFFFFE, hence FE FF FF FF; 1.5 as a float
  // is 3FC00000, hence 00 00 C0 3F; as a double it ends in F8 3F. Bytes after the type's size must
  // stay AA.
  const struct Caso {
    const char* pszTexto;
    int nTipo;  // -1: none selected
    int nBase;
    char cTipoInicial;
    char cTipo;
    int nTamano;
    Buffer esperado;
  } casos[] = {
      {"255", 0, 0, '4', '1', 1, Con({0xFF})},
      {"FF", 0, 1, '4', '1', 1, Con({0xFF})},
      {"-2", 2, 0, '1', '4', 4, Con({0xFE, 0xFF, 0xFF, 0xFF})},
      {"-2", 3, 0, '4', '8', 8, Con({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"1.5", 4, 0, '4', 'f', 4, Con({0x00, 0x00, 0xC0, 0x3F})},
      {"1.5", 5, 0, '4', 'd', 8, Con({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {"1.5", 4, 1, '4', 'f', 4, Con({0x00, 0x00, 0xC0, 0x3F})},  // base has no effect
      {"  12abc", 1, 0, '4', '2', 2, Con({0x0C, 0x00})},          // blanks skipped, tail ignored
      // No number: the buffer keeps its bytes, the chosen type is still reported.
      {"", 3, 0, '4', '8', 8, Lleno(0xAA)},
      {"xyz", 1, 1, '4', '2', 2, Lleno(0xAA)},
      // An unknown type code selects nothing: nothing is converted or changed.
      {"7", -1, 0, 'q', 'q', 3, Lleno(0xAA)},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::string(caso.pszTexto) + " " + std::to_string(caso.nTipo));
    Buffer valor = Lleno(0xAA);
    CDatoDlg dlg;
    dlg.m_bCambiarTipo = TRUE;
    dlg.m_cTipo = caso.cTipoInicial;
    // 3 is the size of none of the numeric types, so a reported 1, 2, 4 or 8 must have been set by
    // OK. The row with type 'q' expects the 3 to survive.
    dlg.m_nTamano = 3;
    dlg.m_pValor = valor.data();
    CGuion guion({CGuion::Dato({caso.pszTexto, caso.nTipo, caso.nBase, 1})});
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(valor, caso.esperado);
    EXPECT_EQ(dlg.m_cTipo, caso.cTipo);
    EXPECT_EQ(dlg.m_nTamano, caso.nTamano);
    EXPECT_EQ(dlg.m_bInvertir, TRUE);  // returned, not applied
    // The text comes back exactly as typed, with the leading blanks and the ignored tail of "
    // 12abc".
    EXPECT_EQ(dlg.m_strDato, caso.pszTexto);
  }
}

TEST(DatoDlg, CancelarNoCambiaNada) {
  Buffer valor = Lleno(0x5A);
  CDatoDlg dlg;
  dlg.m_bCambiarTipo = TRUE;
  dlg.m_cTipo = '2';
  dlg.m_nTamano = 2;
  dlg.m_pValor = valor.data();
  // The step sets text, type, base and reverse box to something other than their starting state,
  // and the final false presses Cancel instead of OK. A member updated before OK would therefore
  // be caught below.
  CGuion guion({CGuion::Dato({"99", 5, 1, 1, false})});
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(valor, Lleno(0x5A));
  EXPECT_EQ(dlg.m_cTipo, '2');
  EXPECT_EQ(dlg.m_nTamano, 2);
  EXPECT_EQ(dlg.m_bInvertir, FALSE);
  EXPECT_EQ(dlg.m_nBase, 0);
  EXPECT_EQ(dlg.m_strDato, "");
}

// The type fixed by the caller still applies: the text is read as that type, in the base
// chosen.
TEST(DatoDlg, TipoFijoConOtraBase) {
  Buffer valor = Lleno(0);
  CDatoDlg dlg;
  dlg.m_bCambiarTipo = FALSE;
  dlg.m_cTipo = '2';
  dlg.m_nTamano = 2;
  dlg.m_bInvertir = TRUE;
  dlg.m_pValor = valor.data();
  // m_strDato works both ways: it fills the field on opening and receives the typed text on OK.
  dlg.m_strDato = QStringLiteral("1");
  QString strAlAbrir;
  // The offered text has to be read before the nested Dato step overwrites it and presses OK.
  CGuion guion({[&strAlAbrir](QWidget* pVentana) {
    strAlAbrir = Control<QLineEdit>(pVentana, 1006)->text();
    CGuion::Dato({"FE01", -1, 1})(pVentana);
  }});
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(strAlAbrir, "1");
  // FE01 in base 16 is stored low byte first as 01 FE. With m_bInvertir set, a dialog that applied
  // the reversal itself would give FE 01.
  EXPECT_EQ(valor, (Buffer{0x01, 0xFE}));
  EXPECT_EQ(dlg.m_cTipo, '2');
  EXPECT_EQ(dlg.m_nTamano, 2);
  EXPECT_EQ(dlg.m_bInvertir, TRUE);
}

// For a search the field also takes the forms for values that are not shown; text that
// is neither a number nor a form allowed there is refused and the dialog stays open, with
// the buffer untouched.
TEST(DatoDlg, FormasDeLasBusquedas) {
  using F = CDatoDlg::Formas;
  // A recorded window reads as title, "|" and message. Starting the expected text with "|" makes
  // endsWith compare the whole message without depending on the title.
  const QString kPrimera = QStringLiteral(
      "|Type a number, A..B for a value between A and B, ~N for a float or double that rounds "
      "to N, or ? for an unknown start value.");
  const QString kSiguiente = QStringLiteral(
      "|Type a number, or one of: A..B between A and B, ~N rounds to N (float and double), = "
      "unchanged, != changed, > increased, < decreased, +=N increased by N, -=N decreased by "
      "N.");
  const QString kRango = QStringLiteral("|In a range A..B, A must not be larger than B.");
  const QString kAproximado = QStringLiteral(
      "|~N finds floats and doubles only. For whole numbers type a range, such as 85..89.");
  // The ends of a range of 4-byte values, as 64-bit numbers.
  auto Extremos = [](std::int64_t a, std::int64_t b) {
    // The two copies fill all 16 bytes, so no initial value is needed. For 10..20, byte 0 is 0A,
    // byte 8 is 14 and the rest are zero.
    Buffer buffer;
    std::memcpy(buffer.data(), &a, 8);
    std::memcpy(buffer.data() + 8, &b, 8);
    return buffer;
  };
  // An empty strAviso marks a row that must be accepted. In refused rows eForma and n are not
  // compared, only the message and the value buffer. In "+=300", 300 is 012C, so N starts with 2C
  // 01.
  const struct Caso {
    const char* pszTexto;
    F eFormas;
    Forma eForma;      // after OK
    QString strAviso;  // refusal shown (then the dialog is cancelled)
    Buffer valor, n;
  } casos[] = {
      {"?", F::Primera, Forma::Desconocido, {}, Lleno(0xAA), Lleno(0)},
      {"-5", F::Primera, Forma::Numero, {}, Con({0xFB, 0xFF, 0xFF, 0xFF}), Lleno(0)},
      {">", F::Primera, Forma::Numero, kPrimera, Lleno(0xAA), Lleno(0)},
      {"", F::Primera, Forma::Numero, kPrimera, Lleno(0xAA), Lleno(0)},
      {"=", F::Siguiente, Forma::SinCambio, {}, Lleno(0xAA), Lleno(0)},
      {"!=", F::Siguiente, Forma::Cambiado, {}, Lleno(0xAA), Lleno(0)},
      {"<", F::Siguiente, Forma::Menor, {}, Lleno(0xAA), Lleno(0)},
      {"+=300", F::Siguiente, Forma::MasN, {}, Lleno(0xAA), Buffer{0x2C, 0x01}},
      {"-=1", F::Siguiente, Forma::MenosN, {}, Lleno(0xAA), Buffer{1}},
      {"7", F::Siguiente, Forma::Numero, {}, Con({7, 0, 0, 0}), Lleno(0)},
      {"?", F::Siguiente, Forma::Numero, kSiguiente, Lleno(0xAA), Lleno(0)},
      {"abc", F::Siguiente, Forma::Numero, kSiguiente, Lleno(0xAA), Lleno(0)},
      // Ranges in either search, their ends in N; the value buffer untouched.
      {"-3..5", F::Primera, Forma::Rango, {}, Lleno(0xAA), Extremos(-3, 5)},
      {"10..20", F::Siguiente, Forma::Rango, {}, Lleno(0xAA), Extremos(10, 20)},
      {"5..-3", F::Primera, Forma::Numero, kRango, Lleno(0xAA), Lleno(0)},
      {"5..-3", F::Siguiente, Forma::Numero, kRango, Lleno(0xAA), Lleno(0)},
      {"~87", F::Primera, Forma::Numero, kAproximado, Lleno(0xAA), Lleno(0)},
      {"~87", F::Siguiente, Forma::Numero, kAproximado, Lleno(0xAA), Lleno(0)},
      {"1..", F::Siguiente, Forma::Numero, kSiguiente, Lleno(0xAA), Lleno(0)},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    Buffer valor = Lleno(0xAA);
    CDatoDlg dlg;
    // The type is free in a first search and fixed in a next one.
    dlg.m_bCambiarTipo = caso.eFormas == F::Primera;
    dlg.m_eFormas = caso.eFormas;
    dlg.m_cTipo = '4';
    dlg.m_nTamano = 4;
    dlg.m_pValor = valor.data();
    std::vector<CGuion::Paso> pasos = {CGuion::Dato({caso.pszTexto})};
    // A refusal needs two more steps: one to dismiss the message, and one to cancel the dialog
    // that stayed open, without which exec() would not return.
    if (!caso.strAviso.isEmpty()) {
      pasos.push_back(CGuion::Acepta());
      pasos.push_back(CGuion::Dato({caso.pszTexto, -1, 0, -1, false}));
    }
    CGuion guion(pasos);
    const int nFin = dlg.exec();
    if (caso.strAviso.isEmpty()) {
      EXPECT_EQ(nFin, QDialog::Accepted);
      // A single window means that no message appeared.
      EXPECT_EQ(guion.m_Ventanas.size(), 1);
      EXPECT_EQ(dlg.m_eForma, caso.eForma);
      // std::to_array turns the plain array m_N into a std::array, so that == compares contents
      // and not pointers.
      EXPECT_EQ(Buffer(std::to_array(dlg.m_N)), caso.n);
    } else {
      EXPECT_EQ(nFin, QDialog::Rejected);
      // Dialog, message, dialog again. This is an ASSERT because the next line indexes entry 1;
      // when it fails, the remaining rows are skipped.
      ASSERT_EQ(guion.m_Ventanas.size(), 3);
      EXPECT_TRUE(guion.m_Ventanas[1].endsWith(caso.strAviso)) << guion.m_Ventanas[1].toStdString();
    }
    // Checked for both outcomes: only an accepted plain number may change the buffer.
    EXPECT_EQ(valor, caso.valor);
  }
}

// The field's tool tip lists the forms in the language in use; editing a table value has
// no forms and no tip.
TEST_P(DatoIdioma, ConsejoDeLasFormas) {
  for (auto eFormas : {CDatoDlg::Formas::Ninguno, CDatoDlg::Formas::Siguiente}) {
    Buffer valor = Lleno(0);
    CDatoDlg dlg;
    dlg.m_eFormas = eFormas;
    dlg.m_cTipo = '4';
    dlg.m_nTamano = 4;
    dlg.m_pValor = valor.data();
    QString strConsejo;
    CGuion guion({[&strConsejo](QWidget* pVentana) {
      strConsejo = Control<QLineEdit>(pVentana, 1006)->toolTip();
      // "1" is valid with and without forms, so this closes the dialog in both rounds.
      CGuion::Dato({"1"})(pVentana);
    }});
    dlg.exec();
    if (eFormas == CDatoDlg::Formas::Ninguno) {
      EXPECT_TRUE(strConsejo.isEmpty());
    } else {
      // Comparing with string 201 alone would not show which language was loaded, so the opening
      // words are checked as well.
      EXPECT_EQ(strConsejo, QString::fromStdString(CargaCadena(201)));
      EXPECT_TRUE(strConsejo.contains("+=N"));
      EXPECT_TRUE(strConsejo.startsWith(Espanol() ? "Un numero" : "A number"));
    }
  }
}

// Texts and bytes in the dialog: what each search and the table's edit take, what they
// refuse (the message, the dialog staying open), and what they hand back.
TEST(DatoDlg, TextosYBytes) {
  using F = CDatoDlg::Formas;
  const struct Caso {
    const char* pszTexto;
    F eFormas;
    char cTipo;
    int nCadena;  // refusal shown; 0: accepted
    Forma eForma;
    std::vector<BYTE> bytes;  // the pattern's, or the edit's (padded to m_nTamano 6)
  } casos[] = {
      {"Ab\\n", F::Primera, kTipoTexto8, 0, Forma::Numero, {'A', 'b', '\n'}},
      {"Ab", F::Primera, kTipoTexto16, 0, Forma::Numero, {'A', 0, 'b', 0}},
      {"4D ?? 5A", F::Primera, kTipoBytes, 0, Forma::Numero, {0x4D, 0, 0x5A}},
      {"?", F::Primera, kTipoTexto8, 575, Forma::Numero, {}},
      {"=", F::Primera, kTipoBytes, 575, Forma::Numero, {}},
      {"", F::Primera, kTipoTexto8, 570, Forma::Numero, {}},
      {"\\q", F::Primera, kTipoTexto8, 573, Forma::Numero, {}},
      {"4D 5AA", F::Primera, kTipoBytes, 574, Forma::Numero, {}},
      {"1..5", F::Primera, kTipoTexto8, 572, Forma::Numero, {}},
      {"=", F::Siguiente, kTipoTexto8, 0, Forma::SinCambio, {}},
      {" != ", F::Siguiente, kTipoBytes, 0, Forma::Cambiado, {}},
      {"~3", F::Siguiente, kTipoTexto8, 572, Forma::Numero, {}},
      {"+=2", F::Siguiente, kTipoBytes, 572, Forma::Numero, {}},
      {">", F::Siguiente, kTipoTexto8, 572, Forma::Numero, {}},
      {"\\x3E", F::Siguiente, kTipoTexto8, 0, Forma::Numero, {'>'}},  // escaped: a text
      {"?", F::Siguiente, kTipoTexto8, 572, Forma::Numero, {}},
      {"Bob", F::Ninguno, kTipoTexto8, 0, Forma::Numero, {'B', 'o', 'b', 0, 0, 0}},
      {"Robert", F::Ninguno, kTipoTexto8, 0, Forma::Numero, {'R', 'o', 'b', 'e', 'r', 't'}},
      {"Roberta", F::Ninguno, kTipoTexto8, 576, Forma::Numero, {}},
      {"01 ??", F::Ninguno, kTipoBytes, 577, Forma::Numero, {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszTexto);
    Buffer valor = Lleno(0xAA);
    CDatoDlg dlg;
    dlg.m_bCambiarTipo = caso.eFormas == F::Primera;
    dlg.m_eFormas = caso.eFormas;
    dlg.m_cTipo = caso.cTipo;
    // When editing, this is the room available: "Bob" is padded with zeros to 6 bytes, and
    // "Roberta", with 7, is refused. A search for a pattern replaces it with the pattern's length.
    dlg.m_nTamano = 6;
    dlg.m_pValor = valor.data();
    std::vector<CGuion::Paso> pasos = {CGuion::Dato({caso.pszTexto, -1, -1})};
    if (caso.nCadena != 0) {
      pasos.push_back(CGuion::Acepta());
      pasos.push_back(CGuion::Dato({caso.pszTexto, -1, -1, -1, false}));
    }
    CGuion guion(pasos);
    const int nFin = dlg.exec();
    EXPECT_EQ(valor, Lleno(0xAA));  // the numeric buffer is never touched
    if (caso.nCadena != 0) {
      EXPECT_EQ(nFin, QDialog::Rejected);
      ASSERT_GE(guion.m_Ventanas.size(), 2);
      QString strCadena = Cadena(caso.nCadena);
      // Message 576 has two gaps: arg fills the numbered one with the size, and %s takes the typed
      // text.
      if (caso.nCadena == 576) strCadena = strCadena.arg(6).replace("%s", caso.pszTexto);
      EXPECT_TRUE(guion.m_Ventanas[1].endsWith(strCadena)) << guion.m_Ventanas[1].toStdString();
      continue;
    }
    ASSERT_EQ(nFin, QDialog::Accepted);
    EXPECT_EQ(dlg.m_cTipo, caso.cTipo);
    EXPECT_EQ(dlg.m_eForma, caso.eForma);
    EXPECT_EQ(dlg.m_bInvertir, FALSE);
    // Results come back by two routes: an edit fills m_Largo with the padded bytes, and a search
    // for a pattern sets m_pLargo. Comparison forms such as "=" carry no pattern, so the pointer
    // must stay null.
    if (caso.eFormas == F::Ninguno) {
      EXPECT_EQ(dlg.m_Largo, caso.bytes);
    } else if (caso.eForma == Forma::Numero) {
      // Stops the test here because the next lines dereference the pointer.
      ASSERT_NE(dlg.m_pLargo, nullptr);
      EXPECT_EQ(dlg.m_pLargo->bytes, caso.bytes);
      EXPECT_EQ(dlg.m_nTamano, static_cast<int>(caso.bytes.size()));
    } else {
      EXPECT_EQ(dlg.m_pLargo, nullptr);
    }
  }
}

}  // namespace
