// Writing .CT tables: the rows as entries the format's readers take.
#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/tabla_ct.h"
#include "files/tabla_ct_comun.h"
#include "model/archivo_seguro.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"

namespace {

// Uses only the module and the base, so offsets in the form are ignored here; they go out as
// separate elements. An empty module means an absolute address, written as plain address text.
// Otherwise the module name goes in quotes, followed by a plus sign and the base in hex.
std::string TextoDireccionCt(const FormaDireccion& forma) {
  if (forma.strModulo.empty()) return TextoDireccion(forma.qwBase);
  return '"' + NombreModuloCt(forma.strModulo) + "\"+" + HexSinCeros(forma.qwBase);
}

std::string TextoOffset(std::int64_t n) {
  if (n >= 0) return HexSinCeros(static_cast<QWORD>(n));
  // Negating as unsigned is defined for the lowest int64 too, where -n would overflow. For -16 the
  // subtraction gives 0x10, written after the minus sign.
  return '-' + HexSinCeros(0 - static_cast<QWORD>(n));
}

// Text as XML carries it: a CR as a character reference (a raw one would be read as a
// line end).
void EscribeTexto(QXmlStreamWriter& w, std::string_view s) {
  std::size_t nDesde = 0;
  // The loop runs one step past the last byte, so the end of the text flushes the last run just as
  // a CR does. For a, CR, b it writes "a" and the reference at index 1, then "b" at index 3.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '\r') continue;
    if (i > nDesde)
      w.writeCharacters(QString::fromUtf8(s.data() + nDesde, static_cast<qsizetype>(i - nDesde)));
    if (i < s.size()) w.writeEntityReference(QStringLiteral("#13"));
    nDesde = i + 1;
  }
}

// A null result marks a type the format cannot name, and MotivoNoCabe refuses the row on it. Both
// text types give the same word; the Unicode element written later tells them apart.
const char* TextoTipo(char cTipo) {
  switch (cTipo) {
    case '1':
      return "Byte";
    case '2':
      return "2 Bytes";
    case '4':
      return "4 Bytes";
    case '8':
      return "8 Bytes";
    case 'f':
      return "Float";
    case 'd':
      return "Double";
    case kTipoTexto8:
    case kTipoTexto16:
      return "String";
    case kTipoBytes:
      return "Array of byte";
    default:
      return nullptr;
  }
}

// Why a row cannot be written, in English; empty when it can.
std::string MotivoNoCabe(const CDireccion& d) {
  const char cTipo = d.GetTipo();
  if (TextoTipo(cTipo) == nullptr) return "its type has no counterpart in the format";
  // The reversed flag matters only for numbers of more than one byte; on other types it is ignored
  // and the row passes.
  if (!EsTipoLargo(cTipo) && d.GetInvertir() && TamanoDeTipo(cTipo) > 1)
    return "the format holds no reversed byte order";
  if (EsTipoLargo(cTipo) && d.GetTamano() < 1) return "it has no length";
  // EscribeTablaCt halves this length, so 5 bytes would be written as 2 characters and lose a
  // byte.
  if (cTipo == kTipoTexto16 && d.GetTamano() % 2 != 0)
    return "the format counts UTF-16 text in characters, and its length is odd";
  if (!TextoXmlCt(d.GetDescripcion())) return "its description holds characters XML cannot carry";
  if (const FormaDireccion* pForma = d.GetForma()) {
    // The address must read back as the same form.
    FormaDireccion base = *pForma;
    // Offsets have elements of their own and are no part of the address text, so they are taken
    // off before the comparison; only their number is checked.
    base.saltos.clear();
    const std::optional<FormaDireccion> leida = LeeDireccionCt(TextoDireccionCt(base));
    if (!leida || *leida != base || pForma->saltos.size() > kMaxSaltos)
      return "its address would not read back";
  }
  return {};
}

}  // namespace

// Does not check the rows: a type without a name would leave VariableType empty. Callers run
// PrimeraQueNoCabeCt first, as GuardaTablaCt does.
QByteArray EscribeTablaCt(const CDirecciones& lista) {
  QByteArray cuerpo;
  {
    QXmlStreamWriter w(&cuerpo);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(QStringLiteral("CheatTable"));
    w.writeStartElement(QStringLiteral("CheatEntries"));
    int nId = 0;
    for (const CDireccion* p : lista) {
      const CDireccion& d = *p;
      const char* pTipo = TextoTipo(d.GetTipo());
      w.writeStartElement(QStringLiteral("CheatEntry"));
      w.writeTextElement(QStringLiteral("ID"), QString::number(nId++));
      w.writeStartElement(QStringLiteral("Description"));
      EscribeTexto(w, '"' + d.GetDescripcion() + '"');
      w.writeEndElement();
      // The value is written only for a frozen row that really holds one, which also keeps a null
      // pointer out of the formatters.
      if (d.GetCongelado() && d.GetValorCongelado() != nullptr) {
        const std::string strValor =
            EsTipoLargo(d.GetTipo())
                ? FormateaLargo(d.GetValorCongelado(), static_cast<std::size_t>(d.GetTamano()),
                                d.GetTipo())
                : FormateaValor(d.GetValorCongelado(), d.GetTipo());
        w.writeEmptyElement(QStringLiteral("LastState"));
        w.writeAttribute(QStringLiteral("Value"), QString::fromStdString(strValor));
        w.writeAttribute(QStringLiteral("Activated"), QStringLiteral("1"));
      }
      w.writeTextElement(QStringLiteral("VariableType"),
                         QString::fromLatin1(pTipo != nullptr ? pTipo : ""));
      if (EsTipoTexto(d.GetTipo())) {
        const bool bUnicode = d.GetTipo() == kTipoTexto16;
        // The format counts UTF-16 text in characters: 10 bytes give a Length of 5. Other text
        // keeps its byte count.
        const int nLargo = bUnicode ? d.GetTamano() / 2 : d.GetTamano();
        w.writeTextElement(QStringLiteral("Length"), QString::number(nLargo));
        w.writeTextElement(QStringLiteral("Unicode"),
                           bUnicode ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeTextElement(QStringLiteral("CodePage"), QStringLiteral("0"));
        w.writeTextElement(QStringLiteral("ZeroTerminate"), QStringLiteral("0"));
      } else if (d.GetTipo() == kTipoBytes) {
        w.writeTextElement(QStringLiteral("ByteLength"), QString::number(d.GetTamano()));
      }
      const FormaDireccion* pForma = d.GetForma();
      // A row without a form gets a temporary one with no module and its plain address, so both
      // kinds share the code below.
      FormaDireccion forma = pForma ? *pForma : FormaDireccion{{}, d.GetDireccion(), {}};
      const std::vector<std::int64_t> saltos = std::move(forma.saltos);
      forma.saltos.clear();
      w.writeTextElement(QStringLiteral("Address"),
                         QString::fromStdString(TextoDireccionCt(forma)));
      if (!saltos.empty()) {
        w.writeStartElement(QStringLiteral("Offsets"));
        // Offsets go out last step first, the reverse of their order in saltos: steps 10, 20 are
        // written as 20, 10.
        for (auto it = saltos.rbegin(); it != saltos.rend(); ++it)
          w.writeTextElement(QStringLiteral("Offset"), QString::fromStdString(TextoOffset(*it)));
        w.writeEndElement();
      }
      w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
  }
  QByteArray xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  // Auto-formatting may start the body with a line break; the declaration already ends in one, so
  // it is dropped to avoid a blank line.
  xml += cuerpo.startsWith('\n') ? cuerpo.mid(1) : cuerpo;
  xml += '\n';
  return xml;
}

// Returns the first row that cannot be written, with its position counted from 0, or null when all
// fit. nIndice is left untouched in that last case.
const CDireccion* PrimeraQueNoCabeCt(const CDirecciones& lista, int& nIndice) {
  int i = 0;
  for (const CDireccion* p : lista) {
    if (!MotivoNoCabe(*p).empty()) {
      nIndice = i;
      return p;
    }
    ++i;
  }
  return nullptr;
}

// Checks the whole list before the file is touched, so one unfit row refuses the save. The message
// counts rows from 1, so index 0 is shown as Row 1.
ErrorCt GuardaTablaCt(const std::string& strRuta, const CDirecciones& lista,
                      std::string& strError) {
  int nIndice = 0;
  if (const CDireccion* p = PrimeraQueNoCabeCt(lista, nIndice)) {
    strError = "Row " + std::to_string(nIndice + 1) + " (\"" + p->GetDescripcion() +
               "\") cannot be written to a .CT table: " + MotivoNoCabe(*p) +
               ". Nothing was written.";
    return ErrorCt::Fila;
  }
  FinReemplazo eFin = FinReemplazo::Fallido;
  std::string strMotivo;
  try {
    // The whole table is built in memory first, so running out of memory while building it happens
    // before the replacement starts.
    const QByteArray xml = EscribeTablaCt(lista);
    eFin =
        ReemplazaArchivo(strRuta, xml.constData(), static_cast<std::size_t>(xml.size()), strMotivo);
  } catch (const std::bad_alloc&) {
    strError = "Error writing file " + strRuta + "\nThere is not enough memory.";
    return ErrorCt::Memoria;
  }
  switch (DescribeReemplazo(eFin, strRuta, strMotivo, strError)) {
    case FalloGuardado::Ninguno:
      return ErrorCt::Ninguno;
    case FalloGuardado::Apertura:
      return ErrorCt::Apertura;
    // Leaves the switch for the return below, which also serves as the result for a value no case
    // names.
    case FalloGuardado::Escritura:
      break;
  }
  return ErrorCt::Escritura;
}
