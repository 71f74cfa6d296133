/*
 * Checks that CArchivoZm turns a list of CDireccion rows into the bytes of a table file and back
 * without loss. The usual path is to build a list, pass it through Escribe and Lee, then compare
 * the rows and the bytes of a second Escribe. Damage tests start from the hand-laid bytes of
 * kEjemplo or from an extension, alter them at known offsets, and check the error, its message and
 * which rows survive. Lee appends to the list it is given, so a test that counts rows starts from
 * an empty one or allows for what it held. The ArchivoZmFichero tests repeat this through real
 * files in a folder of their own, adding what the file system brings: links, owners, modes,
 * special files and sizes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "model/archivo_zm.h"
#include "model/forma_direccion.h"

namespace {

using Bytes = std::vector<BYTE>;

// The two-record table and its 53 bytes.
void LlenaEjemplo(CDirecciones& lista) {
  // The two rows cover both shapes of a record: an unfrozen one that ends with its flag, and a
  // frozen one whose held bytes follow the flag. Rows and held arrays are made with new and handed
  // over; no test deletes them.
  lista.AddTail(new CDireccion(0x00401000, '4', "Descripcion", 0));
  auto* p = new CDireccion(0x0065A2C0, '2', "", 0);
  p->SetValorCongelado(new BYTE[2]{0x03, 0x00});
  p->SetCongelado(1);
  lista.AddTail(p);
}

// Numbers are stored low byte first. The count takes 2 bytes and the first record's class
// description 16: the tag FF FF, schema 0, name length 10 and the name. Each record then has a
// 4-byte address, a type, a description with its length before it, and a 4-byte flag. The second
// record replaces the class description with the tag 01 80 and ends with its two held bytes.
const Bytes kEjemplo = {0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00, 'C',  'D',  'i',
                        'r',  'e',  'c',  'c',  'i',  'o',  'n',  0x00, 0x10, 0x40, 0x00,
                        0x34, 0x0B, 'D',  'e',  's',  'c',  'r',  'i',  'p',  'c',  'i',
                        'o',  'n',  0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0xC0, 0xA2, 0x65,
                        0x00, 0x32, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00};
// Count 2 + class 16 + address 4 + type 1 + length 1 + text 11 + flag 4 = 39. It is also the
// offset of the second record's tag, so the damage tests place their changes from it.
constexpr std::size_t kFinRegistro1 = 39;

ResultadoLectura Lee(const Bytes& b, CDirecciones& destino) {
  return CArchivoZm::Lee(b.data(), b.size(), destino);
}

// The length comes from GetTamano, not from the array, so this needs an array at least that long.
// A row that holds nothing gives an empty vector.
Bytes Held(const CDireccion& d) {
  if (!d.GetValorCongelado()) return {};
  return Bytes(d.GetValorCongelado(), d.GetValorCongelado() + d.GetTamano());
}

TEST(ArchivoZm, ListaVaciaSonDosBytes) {
  CDirecciones vacia, destino;
  // An empty list writes no class description, since that comes with the first record; just the
  // zero count remains.
  EXPECT_EQ(CArchivoZm::Escribe(vacia), (Bytes{0x00, 0x00}));
  ResultadoLectura r = Lee({0x00, 0x00}, destino);
  EXPECT_TRUE(r.Correcto());
  EXPECT_EQ(r.m_nRegistros, 0);
  EXPECT_TRUE(destino.IsEmpty());
}

TEST(ArchivoZm, EscribeElEjemploByteAByte) {
  CDirecciones lista;
  LlenaEjemplo(lista);
  EXPECT_EQ(CArchivoZm::Escribe(lista), kEjemplo);
}

TEST(ArchivoZm, LeeElEjemploDetrasDeLoQueHabia) {
  CDirecciones lista;
  // This row must stay in front: Lee adds behind what the list holds. m_nRegistros therefore
  // counts the 2 rows read, while the list ends with 3.
  lista.AddTail(new CDireccion(7, '1', "previo", 0));
  Bytes datos = kEjemplo;
  datos.push_back(0xEE);  // bytes after the last record are not read
  ResultadoLectura r = Lee(datos, lista);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_EQ(r.m_nRegistros, 2);
  // The added 0xEE is not counted: m_nBytes tells where the table ended, 53, and not how much data
  // was passed in.
  EXPECT_EQ(r.m_nBytes, kEjemplo.size());
  ASSERT_EQ(lista.GetCount(), 3);
  auto it = lista.begin();
  EXPECT_EQ((*it)->GetDescripcion(), "previo");
  const CDireccion& a = **++it;
  EXPECT_EQ(a.GetDireccion(), 0x00401000u);
  EXPECT_EQ(a.GetTipo(), '4');
  EXPECT_EQ(a.GetDescripcion(), "Descripcion");
  EXPECT_FALSE(a.GetCongelado());
  EXPECT_EQ(a.GetValorCongelado(), nullptr);
  const CDireccion& b = **++it;
  EXPECT_EQ(b.GetDireccion(), 0x0065A2C0u);
  EXPECT_EQ(b.GetTipo(), '2');
  EXPECT_EQ(b.GetDescripcion(), "");
  EXPECT_EQ(b.GetCongelado(), 1);
  EXPECT_EQ(Held(b), (Bytes{0x03, 0x00}));

  // Loading again without emptying gives every record twice.
  EXPECT_TRUE(Lee(kEjemplo, lista).Correcto());
  EXPECT_EQ(lista.GetCount(), 5);
}

TEST(ArchivoZm, InversionEnLaExtensionYCongeladoComoSeLeyo) {
  CDirecciones lista, leida;
  lista.AddTail(new CDireccion(1, 'd', "invertido", 1));
  auto* p = new CDireccion(2, '8', "", 1);
  p->SetValorCongelado(new BYTE[8]{1, 2, 3, 4, 5, 6, 7, 8});
  p->SetCongelado(5);  // any nonzero flag is frozen and kept as it is
  lista.AddTail(p);

  // The reversal has no place in the main record, so these bytes carry an extension with an entry
  // for each of the two rows.
  const Bytes datos = CArchivoZm::Escribe(lista);
  ASSERT_TRUE(Lee(datos, leida).Correcto());
  auto it = leida.begin();
  EXPECT_TRUE((*it)->GetInvertir());
  ++it;
  EXPECT_EQ((*it)->GetCongelado(), 5);
  EXPECT_TRUE((*it)->GetInvertir());
  EXPECT_EQ(Held(**it), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // Writing the list again and comparing bytes also covers what the checks above do not look at,
  // such as the address and description.
  EXPECT_EQ(CArchivoZm::Escribe(leida), datos);
}

// A table with a row above 4 GiB and a reversed row, and the bytes of its extension.
void LlenaAncha(CDirecciones& lista) {
  lista.AddTail(new CDireccion(0x00401000, '4', "baja", 0));
  // This address needs more than the 4 bytes a record has for it. The main part stores 0 and the
  // extension holds the full value, which makes this the row that depends on the extension.
  auto* p = new CDireccion(0x7F0012341234ull, '8', "alta", 0);
  p->SetValorCongelado(new BYTE[8]{1, 2, 3, 4, 5, 6, 7, 8});
  p->SetCongelado(1);
  lista.AddTail(p);
  lista.AddTail(new CDireccion(0x0065A2C0, '2', "invertida", 1));
}

// The main part a reader that stops after the counted records sees: the wide row at 0.
Bytes ParteCompatible() {
  // These are the rows of LlenaAncha with what the extension carries taken away: the wide address
  // is 0 and the last row is not reversed. Escribe then adds no extension, so the size of the
  // result is also the offset where the extension of LlenaAncha begins. The two functions must be
  // changed together.
  CDirecciones lista;
  lista.AddTail(new CDireccion(0x00401000, '4', "baja", 0));
  auto* p = new CDireccion(0, '8', "alta", 0);
  p->SetValorCongelado(new BYTE[8]{1, 2, 3, 4, 5, 6, 7, 8});
  p->SetCongelado(1);
  lista.AddTail(p);
  lista.AddTail(new CDireccion(0x0065A2C0, '2', "invertida", 0));
  return CArchivoZm::Escribe(lista);
}

TEST(ArchivoZmExtension, DireccionesAnchasEInversionVanYVuelven) {
  CDirecciones lista, leida;
  LlenaAncha(lista);
  const Bytes datos = CArchivoZm::Escribe(lista);
  const Bytes compatible = ParteCompatible();
  ASSERT_GT(datos.size(), compatible.size());
  EXPECT_TRUE(std::equal(compatible.begin(), compatible.end(), datos.begin()));
  // After the magic and the bytes 1 and 0 comes the number of entries in 4 bytes. It is 2 for
  // three rows, because the first row fits its main record and gets no entry.
  EXPECT_EQ(Bytes(datos.begin() + static_cast<long>(compatible.size()),
                  datos.begin() + static_cast<long>(compatible.size()) + 10),
            (Bytes{'Z', 'M', 'E', 'X', 1, 0, 2, 0, 0, 0}));

  ResultadoLectura r = Lee(datos, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_EQ(r.m_nBytes, datos.size());
  ASSERT_EQ(leida.GetCount(), 3);
  auto it = leida.begin();
  EXPECT_EQ((*it)->GetDireccion(), 0x00401000u);
  EXPECT_FALSE((*it)->GetInvertir());
  ++it;
  EXPECT_EQ((*it)->GetDireccion(), 0x7F0012341234ull);
  EXPECT_EQ(Held(**it), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  ++it;
  EXPECT_EQ((*it)->GetDireccion(), 0x0065A2C0u);
  EXPECT_TRUE((*it)->GetInvertir());
  // The same bytes must come out again, extension and checksum included, so a table that is loaded
  // and saved unchanged does not drift.
  EXPECT_EQ(CArchivoZm::Escribe(leida), datos);

  // What the extension adds is passed over by a reader of the main part alone.
  CDirecciones solo;
  ASSERT_TRUE(Lee(compatible, solo).Correcto());
  // The compatible bytes hold no trace of the wide address, so the second row reads as address 0
  // and the load still counts as correct.
  EXPECT_EQ((*++solo.begin())->GetDireccion(), 0u);
}

TEST(ArchivoZmExtension, DanadaConservaLaParteCompatibleYLoDice) {
  CDirecciones lista;
  LlenaAncha(lista);
  const Bytes datos = CArchivoZm::Escribe(lista);
  const std::size_t nCompatible = ParteCompatible().size();
  // Every cut and every flipped bit past the magic: all records read, nothing applied.
  for (std::size_t n = nCompatible; n <= datos.size(); ++n) {
    // Here n is the length kept and k the byte changed. In a cut file k goes up to n itself, and k
    // == n means cut but not changed. So at n = nCompatible the single pass reads the bare main
    // part. At full length k stops at the last byte, and each pass changes one byte of the
    // extension.
    for (std::size_t k = nCompatible; k < n + (n == datos.size() ? 0 : 1) && k < datos.size();
         ++k) {
      Bytes b(datos.begin(), datos.begin() + static_cast<long>(n));
      if (k < n) b[k] ^= 0x10;
      CDirecciones leida;
      ResultadoLectura r = Lee(b, leida);
      // The extension is recognised by its 4 magic bytes alone. They must all be present and k
      // must not fall on one of them; otherwise the rest counts as trailing bytes.
      const bool bMagia = n - nCompatible >= 4 && !(k < n && k < nCompatible + 4);
      if (n == datos.size() && k == n) {
        EXPECT_TRUE(r.Correcto());
      } else if (!bMagia) {  // not an extension: trailing bytes, as before
        EXPECT_TRUE(r.Correcto()) << n << " " << k;
        EXPECT_EQ(r.m_nBytes, nCompatible);
      } else {
        // The wide row, whose address only the extension held, is left out and named; the
        // others are kept.
        EXPECT_EQ(r.m_eError, ErrorZm::Extension) << n << " " << k;
        // The message must say why a row is missing: its address lies above 4 GiB, which the main
        // part cannot hold.
        EXPECT_NE(r.m_strMensaje.find("4 GiB"), std::string::npos);
        EXPECT_EQ(r.m_nRegistros, 2);
        ASSERT_EQ(leida.GetCount(), 2);
        ASSERT_EQ(r.m_Perdidos.size(), 1u);
        // Lost records are numbered from 1, and the wide row is the second of the three.
        EXPECT_EQ(r.m_Perdidos[0].nRegistro, 2u);
        // A row left at address 0 would look valid while pointing at the wrong place, so the wide
        // row has to be absent and not merely zeroed.
        for (const CDireccion* p : leida) EXPECT_NE(p->GetDireccion(), 0u);
        // The reversed row keeps its place because its address is in the main part, but its
        // reversal is gone with the extension.
        EXPECT_FALSE((*std::prev(leida.end()))->GetInvertir());
        // The two checks after the branches expect all three records, which holds just where the
        // extra bytes were not taken for an extension.
        continue;
      }
      EXPECT_EQ(r.m_nRegistros, 3);
      EXPECT_EQ(leida.GetCount(), 3);
    }
  }
}

// Builds an extension from its entries' bytes, with the right checksum.
Bytes ConExtension(const Bytes& principal, DWORD nEntradas, const Bytes& entradas) {
  // The entry count is a separate argument and is not checked against the entries, so a case can
  // claim 3 entries and supply none. The checksum still matches, and the reader has to find the
  // wrong count itself.
  Bytes v = {'Z', 'M', 'E', 'X', 1, 0};
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<BYTE>(nEntradas >> (8 * k)));
  v.insert(v.end(), entradas.begin(), entradas.end());
  // This is the usual CRC-32: start with all ones, feed the bits low end first with the polynomial
  // 0xEDB88320, and invert at the end. It runs over everything from the magic to the last entry
  // and is appended low byte first, outside its own range.
  DWORD crc = 0xFFFFFFFF;
  for (BYTE b : v) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<BYTE>(crc >> (8 * k)));
  Bytes todo = principal;
  todo.insert(todo.end(), v.begin(), v.end());
  return todo;
}

TEST(ArchivoZmExtension, CamposDesconocidosSeSaltanYLosIndicesSeComprueban) {
  struct Caso {
    const char* nombre;
    DWORD nEntradas;
    // An entry is a 4-byte record index from 0, a 1-byte field count, and for each field a tag, a
    // 2-byte length and the data. In the first case, index 1 has 2 fields: tag 9 with the 3 bytes
    // 7 7 7, then tag 2 with 4 bytes holding 1, the reversal. The length is what lets a reader
    // step over a tag it does not know.
    Bytes entradas;
    // A lost record still counts as a correct load. This is false when the layout itself is wrong
    // and the whole extension is refused.
    bool bCorrecto;
    int nPerdido;  // the record left out (from 1), 0 for none
  };
  // A wrong field in a sound layout costs its own record only; a wrong layout costs the
  // extension (no record of the example needs it for its address).
  const Caso casos[] = {
      {"unknown tag skipped", 1, {1, 0, 0, 0, 2, 9, 3, 0, 7, 7, 7, 2, 4, 0, 1, 0, 0, 0}, true, 0},
      {"form that does not read",
       1,
       {1, 0, 0, 0, 2, 2, 4, 0, 1, 0, 0, 0, 3, 2, 0, '[', '1'},
       true,
       2},
      {"index past the records", 1, {2, 0, 0, 0, 1, 2, 4, 0, 1, 0, 0, 0}, false, 0},
      {"indexes not ascending", 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {"address field of 4 bytes", 1, {0, 0, 0, 0, 1, 1, 4, 0, 1, 0, 0, 0}, true, 1},
      {"more entries than records", 3, {}, false, 0},
  };
  for (const Caso& c : casos) {
    CDirecciones leida;
    ResultadoLectura r = Lee(ConExtension(kEjemplo, c.nEntradas, c.entradas), leida);
    EXPECT_EQ(r.Correcto(), c.bCorrecto) << c.nombre;
    // The example has two records. A lost one leaves 1; a refused extension leaves both, since
    // their addresses are in the main part.
    EXPECT_EQ(leida.GetCount(), c.nPerdido ? 1 : 2) << c.nombre;
    EXPECT_EQ(r.m_nRegistros, leida.GetCount()) << c.nombre;
    ASSERT_EQ(r.m_Perdidos.size(), c.nPerdido ? 1u : 0u) << c.nombre;
    if (c.nPerdido) EXPECT_EQ(r.m_Perdidos[0].nRegistro, static_cast<DWORD>(c.nPerdido));
    // The text that could not be read as a form is handed back, so the user can be told what the
    // lost row pointed at.
    if (c.nPerdido == 2) EXPECT_EQ(r.m_Perdidos[0].strForma, "[1");
    // Of these cases only the unknown tag gets here. The reversal comes after the skipped field,
    // so it is found only if the skip moved by exactly the length given.
    if (c.bCorrecto && !c.nPerdido) EXPECT_TRUE((*std::prev(leida.end()))->GetInvertir());
  }
}

// Rows for modules of any name a target can map (and their later modules), beside a
// reversed row above 4 GiB, come back from the file as they were, and none is lost.
TEST(ArchivoZmExtension, ModulosDeCualquierNombreVanYVuelven) {
  const std::string strLargo(kMaxNombreModulo, 'n');
  // These names hold characters that the text of a form uses itself, such as brackets and plus,
  // along with edge spaces, a tab, a backslash and a byte that is not valid UTF-8. The last has
  // the greatest length allowed.
  const std::string nombres[] = {"game[1].so", "br]ack[et", "tab\there",   "trail ",      " lead",
                                 "my+game",    "x#2",       "caf\xE9.exe", "back\\slash", strLargo};
  CDirecciones lista;
  auto* pAncha = new CDireccion(0x7F0012341234ull, '4', "ancha", 1);
  lista.AddTail(pAncha);
  std::vector<FormaDireccion> formas;
  for (const std::string& strNombre : nombres) {
    formas.push_back({strNombre, 0x10, {}});
    formas.push_back({ClaveModulo(strNombre, 2), 0x20, {}});
    // Three rows for each name: a plain offset, a later module of the same name, and a chain with
    // one negative offset. Ten names give 30 rows, 31 with the wide one.
    formas.push_back({strNombre, 0x30, {8, -4}});
  }
  for (const FormaDireccion& forma : formas) {
    auto* p = new CDireccion(0, '4', TextoDeForma(forma), 0);
    p->SetForma(forma);
    lista.AddTail(p);
  }
  int nIndice = -1;
  // The check made before saving must accept each of these rows, or a valid table could not be
  // saved.
  EXPECT_EQ(CArchivoZm::PrimeraQueNoCabe(lista, nIndice), nullptr);
  const Bytes datos = CArchivoZm::Escribe(lista);
  CDirecciones leida;
  const ResultadoLectura r = Lee(datos, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_TRUE(r.m_Perdidos.empty());
  ASSERT_EQ(leida.GetCount(), lista.GetCount());
  auto it = leida.begin();
  EXPECT_EQ((*it)->GetDireccion(), 0x7F0012341234ull);
  EXPECT_TRUE((*it)->GetInvertir());
  for (const FormaDireccion& forma : formas) {
    ++it;
    // An assertion, because the next line dereferences the form. Without one the row would have
    // come back as a plain address.
    ASSERT_NE((*it)->GetForma(), nullptr) << TextoDeForma(forma);
    EXPECT_EQ(*(*it)->GetForma(), forma) << TextoDeForma(forma);
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing both byte vectors.
  EXPECT_TRUE(CArchivoZm::Escribe(leida) == datos);
}

// A row whose form the file could not give back refuses Save before anything is written.
TEST(ArchivoZmExtension, FilaQueNoCabeNoSeGuarda) {
  CDirecciones lista;
  lista.AddTail(new CDireccion(0x401000, '4', "buena", 0));
  auto* p = new CDireccion(0, '4', "nombre largo", 0);
  // One character over the limit, where the round-trip test above uses a name of exactly the
  // limit.
  p->SetForma({std::string(kMaxNombreModulo + 1, 'n'), 0x10, {}});
  lista.AddTail(p);
  int nIndice = -1;
  EXPECT_EQ(CArchivoZm::PrimeraQueNoCabe(lista, nIndice), p);
  // The index counts from 0, unlike the record numbers in the messages: the good row is 0 and this
  // one 1.
  EXPECT_EQ(nIndice, 1);
  const std::string strRuta =
      (std::filesystem::temp_directory_path() / ("zm_fila_" + std::to_string(::getpid()))).string();
  std::string strError;
  EXPECT_EQ(CArchivoZm::GuardaFichero(strRuta, lista, strError), ErrorZm::Fila);
  EXPECT_NE(strError.find("nombre largo"), std::string::npos) << strError;
  // The refusal leaves no file at all, not even one with the good row in it.
  EXPECT_FALSE(std::filesystem::exists(strRuta));
}

TEST(ArchivoZmExtension, FormasYTamanoDelModuloVanYVuelven) {
  CDirecciones lista, leida;
  lista.AddTail(new CDireccion(0x00401000, '4', "absoluta", 0));
  auto* pModulo = new CDireccion(0x55F840E35928ull, '4', "puntos", 0);
  // The result of LeeForma is dereferenced unchecked, so the text here has to be a valid form.
  pModulo->SetForma(*LeeForma("ninvaders+8928"));
  pModulo->SetTamanoModulo(0x12000);
  lista.AddTail(pModulo);
  auto* pCadena = new CDireccion(0x1234, 'f', "vida", 1);
  pCadena->SetForma(*LeeForma("[[game.exe+1A2B8]+10]-24"));
  pCadena->SetResuelta(0x1234);
  // As a little-endian float these bytes are 0x42AE0000, which is 87.0.
  pCadena->SetValorCongelado(new BYTE[4]{0, 0, 0xAE, 0x42});
  pCadena->SetCongelado(1);
  lista.AddTail(pCadena);

  const Bytes datos = CArchivoZm::Escribe(lista);
  ResultadoLectura r = Lee(datos, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  ASSERT_EQ(leida.GetCount(), 3);
  auto it = leida.begin();
  EXPECT_EQ((*it)->GetForma(), nullptr);
  // A row without a form has its final address already, so it counts as resolved as soon as it is
  // read.
  EXPECT_TRUE((*it)->GetResuelta());
  const CDireccion& m = **++it;
  ASSERT_NE(m.GetForma(), nullptr);
  EXPECT_EQ(TextoDeForma(*m.GetForma()), "ninvaders+8928");
  // The module size travels in the extension next to the form; the main record has no field for
  // it.
  EXPECT_EQ(m.GetTamanoModulo(), 0x12000u);
  EXPECT_FALSE(m.GetResuelta());  // resolved against the chosen process, not the file
  const CDireccion& c = **++it;
  ASSERT_NE(c.GetForma(), nullptr);
  EXPECT_EQ(TextoDeForma(*c.GetForma()), "[[game.exe+1A2B8]+10]-24");
  EXPECT_TRUE(c.GetInvertir());
  EXPECT_EQ(Held(c), (Bytes{0, 0, 0xAE, 0x42}));
  EXPECT_EQ(CArchivoZm::Escribe(leida), datos);

  // Readers that stop after the counted records see both forms at address 0.
  CDirecciones solo;
  ASSERT_TRUE(
      Lee(Bytes(datos.begin(), datos.begin() + static_cast<long>(r.m_nBytes)), solo).Correcto());
  std::size_t nPrincipal = 0;
  {
    CDirecciones sinExtension;
    sinExtension.AddTail(new CDireccion(0x00401000, '4', "absoluta", 0));
    // Rows with a form are written at address 0, even though this one had a resolved address in
    // the list. That address belongs to one run of a process, and the form is what is kept.
    sinExtension.AddTail(new CDireccion(0, '4', "puntos", 0));
    auto* p = new CDireccion(0, 'f', "vida", 0);
    p->SetValorCongelado(new BYTE[4]{0, 0, 0xAE, 0x42});
    p->SetCongelado(1);
    sinExtension.AddTail(p);
    const Bytes principal = CArchivoZm::Escribe(sinExtension);
    nPrincipal = principal.size();
    EXPECT_TRUE(std::equal(principal.begin(), principal.end(), datos.begin()));
  }
  EXPECT_GT(datos.size(), nPrincipal);
}

// A record whose type code is none of the six could be neither shown nor written into a
// game: it is damage, named by its number, and the records before it are kept. Every code
// of the six loads as before, frozen or not.
TEST(ArchivoZm, CodigoDeTipoDesconocidoEsDano) {
  for (char cTipo : {'1', '2', '4', '8', 'f', 'd'}) {
    CDirecciones lista, leida;
    lista.AddTail(new CDireccion(0x10, cTipo, "plain", 0));
    auto* p = new CDireccion(0x20, cTipo, "frozen", 0);
    // One 8-byte array serves all six codes, as code '8' holds 8 bytes and none of the others
    // needs more.
    p->SetValorCongelado(new BYTE[8]{9, 8, 7, 6, 5, 4, 3, 2});
    p->SetCongelado(1);
    lista.AddTail(p);
    const Bytes datos = CArchivoZm::Escribe(lista);
    ASSERT_TRUE(Lee(datos, leida).Correcto()) << cTipo;
    EXPECT_EQ(CArchivoZm::Escribe(leida), datos) << cTipo;
  }
  for (BYTE cTipo : {BYTE{'z'}, BYTE{'q'}, BYTE{0}, BYTE{'3'}, BYTE{'F'}, BYTE{0xFF}}) {
    // The example's second record (frozen, 2 bytes held) with another code.
    Bytes datos = kEjemplo;
    // The type follows the 2-byte tag and the 4-byte address, so it is at 39 + 6 = 45, where the
    // example has '2'.
    datos[kFinRegistro1 + 6] = cTipo;
    CDirecciones leida;
    const ResultadoLectura r = Lee(datos, leida);
    EXPECT_EQ(r.m_eError, ErrorZm::Tipo) << int{cTipo};
    EXPECT_EQ(r.m_cTipo, cTipo);
    EXPECT_EQ(r.m_nRegistros, 1);
    // The first record was complete before the damage, so it stays in the list with its type
    // unchanged.
    ASSERT_EQ(leida.GetCount(), 1);
    EXPECT_EQ(leida.GetHead()->GetTipo(), '4');
    // Two digits and the closing null need 3 bytes; a BYTE never prints more than two with this
    // format.
    char szHex[4];
    std::snprintf(szHex, sizeof szHex, "%02X", static_cast<unsigned>(cTipo));
    EXPECT_EQ(
        r.m_strMensaje,
        std::string("The file is damaged: record 2 has the unknown type code ") + szHex + " hex.");
  }
}

// A reader given a limit refuses a file that counts more records, before reading any.
TEST(ArchivoZm, CuentaMayorQueElLimiteNoSeLee) {
  for (std::uint32_t nMaximo : {0u, 1u, 2u, 3u}) {
    CDirecciones leida;
    const ResultadoLectura r = CArchivoZm::Lee(kEjemplo.data(), kEjemplo.size(), leida, nMaximo);
    // The count is reported even when the file is refused, so a caller can say how many records
    // there were.
    EXPECT_EQ(r.m_nCuenta, 2u);
    // The limit itself is allowed: with 2 records, limits 0 and 1 refuse and 2 and 3 read.
    EXPECT_EQ(r.m_eError, nMaximo < 2 ? ErrorZm::Demasiados : ErrorZm::Ninguno) << nMaximo;
    EXPECT_EQ(leida.GetCount(), nMaximo < 2 ? 0 : 2) << nMaximo;
  }
}

TEST(ArchivoZm, PrefijoDeLongitudDeLaDescripcion) {
  struct Caso {
    std::size_t nLargo;
    // Lengths under 255 take one byte. From 255 on, FF is followed by a 2-byte length, and from
    // 65534 by FF FF and a 4-byte one. 65534 would fit in 2 bytes but already takes the long form.
    // For 70000 (0x11170) the last four bytes are 70 11 01 00.
    Bytes prefijo;
  };
  const Caso casos[] = {
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {300, {0xFF, 0x2C, 0x01}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  constexpr std::size_t kInicio = 2 + 16 + 4 + 1;  // count, class, address, type
  for (const Caso& c : casos) {
    CDirecciones lista, leida;
    const std::string str(c.nLargo, 'x');
    lista.AddTail(new CDireccion(0, '1', str, 0));
    const Bytes datos = CArchivoZm::Escribe(lista);
    // The 4 at the end is the frozen flag. For 254 characters the sum is 23 + 1 + 254 + 4 = 282.
    // Escribe puts out the whole description; the bound is applied when reading.
    ASSERT_EQ(datos.size(), kInicio + c.prefijo.size() + c.nLargo + 4) << c.nLargo;
    EXPECT_EQ(Bytes(datos.begin() + kInicio, datos.begin() + kInicio + c.prefijo.size()),
              c.prefijo);
    const ResultadoLectura r = Lee(datos, leida);
    ASSERT_TRUE(r.Correcto()) << c.nLargo;
    // Past the bound the description is cut, and said.
    const bool bCortada = c.nLargo > kMaxDescripcionZm;
    EXPECT_EQ(leida.GetHead()->GetDescripcion() == str, !bCortada) << c.nLargo;
    EXPECT_EQ(leida.GetHead()->GetDescripcion().size(), std::min(c.nLargo, kMaxDescripcionZm));
    EXPECT_EQ(r.m_nCortadas, bCortada ? 1 : 0);
  }
}

TEST(ArchivoZm, CuentaLargaDesde0xFFFF) {
  CDirecciones lista, leida;
  // Each address equals its index, so the last row must read back as 0xFFFE, one below the count.
  for (DWORD i = 0; i < 0xFFFF; ++i) lista.AddTail(new CDireccion(i, '1', "", 0));
  const Bytes datos = CArchivoZm::Escribe(lista);
  // FF FF in place of the count announces a 4-byte one, here FF FF 00 00. The last two bytes
  // belong to the first record: they are the tag of a new class.
  EXPECT_EQ(Bytes(datos.begin(), datos.begin() + 8),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
  ResultadoLectura r = Lee(datos, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_EQ(leida.GetCount(), 0xFFFF);
  EXPECT_EQ((*std::prev(leida.end()))->GetDireccion(), 0xFFFEu);
}

TEST(ArchivoZm, DescripcionEnWindows1252) {
  struct Caso {
    std::string strUtf8;
    std::string strAnsi;
    std::string strVuelta;  // what reading the bytes back gives
  };
  // A character outside Windows-1252 becomes one '?', while invalid UTF-8 gives one for each bad
  // byte, so C0 80 gives two. Bytes 81 and 9D have no character there and map to the code points
  // of the same number, which keeps them reversible. The first literal is split because the 'a'
  // and 'd' after F1 would otherwise be read as more hex digits.
  const Caso casos[] = {
      {"Añadir",
       "A\xF1"
       "adir",
       "Añadir"},
      {"€ 5 ™ Ÿ", "\x80 5 \x99 \x9F", "€ 5 ™ Ÿ"},
      {"日本 ok", "?? ok", "?? ok"},
      {"bad \xFF\xC3z", "bad ??z", "bad ??z"},
      {"\xC0\x80", "??", "??"},  // overlong NUL
      {"\xC2\x81\xC2\x9D", "\x81\x9D", "\xC2\x81\xC2\x9D"},
  };
  for (const Caso& c : casos) {
    CDirecciones lista, leida;
    lista.AddTail(new CDireccion(0, '1', c.strUtf8, 0));
    const Bytes datos = CArchivoZm::Escribe(lista);
    // The text starts at 24, after the 23 fixed bytes and a 1-byte length, and ends before the
    // 4-byte flag.
    const std::string strEscrito(datos.begin() + 24, datos.end() - 4);
    EXPECT_EQ(strEscrito, c.strAnsi) << c.strUtf8;
    // The length counts the bytes written, not those in memory: the first case has 7 bytes in
    // UTF-8 and 6 in the file.
    EXPECT_EQ(datos[23], c.strAnsi.size());
    ASSERT_TRUE(Lee(datos, leida).Correcto());
    EXPECT_EQ(leida.GetHead()->GetDescripcion(), c.strVuelta);
  }
  // Every byte reads back and writes again unchanged.
  std::string strTodos;
  for (int i = 0; i < 256; ++i) strTodos += static_cast<char>(i);
  EXPECT_EQ(CArchivoZm::AnsiDeUtf8(CArchivoZm::Utf8DeAnsi(strTodos)), strTodos);
}

TEST(ArchivoZm, CadaPrefijoCortadoConservaLosRegistrosCompletos) {
  // Each length from 0 to 52 is a cut, so none of these reads may succeed.
  for (std::size_t n = 0; n < kEjemplo.size(); ++n) {
    CDirecciones leida;
    ResultadoLectura r = CArchivoZm::Lee(kEjemplo.data(), n, leida);
    const int nCompletos = n >= kFinRegistro1 ? 1 : 0;
    EXPECT_EQ(r.m_eError, ErrorZm::Truncado) << n;
    EXPECT_EQ(r.m_nRegistros, nCompletos) << n;
    EXPECT_EQ(leida.GetCount(), nCompletos) << n;
    // With less than 2 bytes not even the count is complete, so no record number is expected in
    // the message.
    if (n >= 2) {
      const std::string strNum = std::to_string(nCompletos + 1);
      EXPECT_NE(r.m_strMensaje.find("record " + strNum), std::string::npos) << r.m_strMensaje;
    }
  }
  CDirecciones leida;
  // 40 bytes hold the first record and half of the second one's tag, which already counts as
  // inside record 2.
  ResultadoLectura r = CArchivoZm::Lee(kEjemplo.data(), 40, leida);
  EXPECT_EQ(r.m_strMensaje, "The file is damaged: it ends inside record 2.");
}

TEST(ArchivoZm, RechazaEtiquetasQueNoSonLasEsperadas) {
  struct Caso {
    const char* szNombre;
    std::size_t nPos;  // where the tag is replaced
    Bytes etiqueta;
    int nCompletos;
    const char* szMensaje;
  };
  // The 16 bytes from the tag FF FF to the end of the name. They are valid in front of the first
  // record and refused in front of the second, which must refer back to the class with 01 80.
  const Bytes kClase = Bytes(kEjemplo.begin() + 2, kEjemplo.begin() + 18);
  Bytes segundaClase = kClase;
  const Caso casos[] = {
      {"null", kFinRegistro1, {0x00, 0x00}, 1, "null tag"},
      {"earlier object", kFinRegistro1, {0x02, 0x00}, 1, "earlier object (0002 hex)"},
      {"other class", kFinRegistro1, {0x02, 0x80}, 1, "another class (8002 hex)"},
      {"long tag", kFinRegistro1, {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00}, 1, "long tag form"},
      {"second class", kFinRegistro1, segundaClase, 1, "second class description"},
      {"first is class tag", 2, {0x01, 0x80}, 0, "another class (8001 hex)"},
      {"first is null", 2, {0x00, 0x00}, 0, "null tag"},
  };
  for (const Caso& c : casos) {
    Bytes datos(kEjemplo.begin(), kEjemplo.begin() + c.nPos);
    datos.insert(datos.end(), c.etiqueta.begin(), c.etiqueta.end());
    // The original tag has to be left out when the rest is joined on: the 16-byte description ends
    // at 18, and the second record's 2-byte tag at 41.
    const std::size_t nResto = c.nPos == 2 ? 18 : kFinRegistro1 + 2;
    datos.insert(datos.end(), kEjemplo.begin() + nResto, kEjemplo.end());
    CDirecciones leida;
    ResultadoLectura r = Lee(datos, leida);
    EXPECT_EQ(r.m_eError, ErrorZm::Etiqueta) << c.szNombre;
    // A wrong tag stops the reading there, but records before it stay in the list.
    EXPECT_EQ(leida.GetCount(), c.nCompletos) << c.szNombre;
    EXPECT_NE(r.m_strMensaje.find(c.szMensaje), std::string::npos) << r.m_strMensaje;
  }
}

TEST(ArchivoZm, RechazaOtraClaseUOtroEsquema) {
  struct Caso {
    Bytes descripcion;
    ErrorZm eError;
  };
  // The name length is written as one byte and a zero, so this works for names of up to 255
  // characters.
  auto Clase = [](WORD nEsquema, const std::string& str) {
    Bytes b = {0xFF,
               0xFF,
               static_cast<BYTE>(nEsquema),
               static_cast<BYTE>(nEsquema >> 8),
               static_cast<BYTE>(str.size()),
               0x00};
    b.insert(b.end(), str.begin(), str.end());
    return b;
  };
  // The class name must match exactly, including case and length. A schema other than 0 is told
  // apart from an unknown class by its own error.
  const Caso casos[] = {
      {Clase(0, "CDIRECCION"), ErrorZm::Clase},
      {Clase(0, "CDirecciones"), ErrorZm::Clase},
      {Clase(0, ""), ErrorZm::Clase},
      {Clase(1, "CDireccion"), ErrorZm::Esquema},
      {Clase(0xFFFF, "CDireccion"), ErrorZm::Esquema},
  };
  for (const Caso& c : casos) {
    Bytes datos = {0x02, 0x00};
    datos.insert(datos.end(), c.descripcion.begin(), c.descripcion.end());
    datos.insert(datos.end(), kEjemplo.begin() + 18, kEjemplo.end());
    CDirecciones leida;
    ResultadoLectura r = Lee(datos, leida);
    EXPECT_EQ(r.m_eError, c.eError) << r.m_strMensaje;
    EXPECT_TRUE(leida.IsEmpty());
  }
  CDirecciones leida;
  // Nothing follows the class description in this file, yet the message is about the class: the
  // class is judged before the record's fields are read.
  Bytes datos = {0x01, 0x00};
  const Bytes b = Clase(0, "CDIRECCION");
  datos.insert(datos.end(), b.begin(), b.end());
  EXPECT_EQ(Lee(datos, leida).m_strMensaje,
            "The file holds records of the unknown class \"CDIRECCION\"; only CDireccion "
            "records can be read.");
}

TEST(ArchivoZm, LongitudesEnormesFallanSinReservarMemoria) {
  CDirecciones leida;
  // A count of 0xFFFFFFFF in an 8-byte file.
  ResultadoLectura r = Lee({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, leida);
  // Two bytes mark the long count, four hold 0xFFFFFFFF, and the last two are read as the tag of
  // record 1, so the file ends inside that record.
  EXPECT_EQ(r.m_eError, ErrorZm::Truncado);
  EXPECT_EQ(r.m_strMensaje, "The file is damaged: it ends inside record 1.");
  // The same count with no bytes after it: the end falls before the record, and the message gives
  // the count it promised.
  r = Lee({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, leida);
  EXPECT_EQ(r.m_strMensaje, "The file is damaged: it ends before record 1 of 4294967295.");
  // A description claiming 0xFFFFFFFF characters.
  Bytes datos(kEjemplo.begin(), kEjemplo.begin() + 23);
  // The first 23 bytes stop right before the length. Seven FF bytes then form the longest length
  // prefix, with only 2 characters behind it.
  datos.insert(datos.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'});
  r = Lee(datos, leida);
  EXPECT_EQ(r.m_eError, ErrorZm::Truncado);
  EXPECT_TRUE(leida.IsEmpty());
}

// Gives each test an empty folder of its own, named after the process and the test so that
// parallel runs do not meet. Contenido lists the names in whatever order the system returns them;
// that is enough because its callers expect at most one.
class ArchivoZmFichero : public testing::Test {
 protected:
  void SetUp() override {
    carpeta = std::filesystem::temp_directory_path() /
              ("zm_test_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died may have left a folder under the same process number, and its files would
    // spoil the checks on the contents.
    std::filesystem::remove_all(carpeta);
    std::filesystem::create_directories(carpeta);
  }
  void TearDown() override { std::filesystem::remove_all(carpeta); }
  std::vector<std::string> Contenido() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(carpeta))
      v.push_back(e.path().filename().string());
    return v;
  }
  std::filesystem::path carpeta;
};

TEST_F(ArchivoZmFichero, GuardaYCargaReemplazandoElAnterior) {
  const std::string strRuta = (carpeta / "tabla.zm").string();
  { std::ofstream(strRuta) << "old contents, longer than the new file will be.............."; }
  CDirecciones lista, leida;
  LlenaEjemplo(lista);
  // Starts non-empty to show that a successful save clears the text.
  std::string strError = "x";
  EXPECT_EQ(CArchivoZm::GuardaFichero(strRuta, lista, strError), ErrorZm::Ninguno);
  EXPECT_EQ(strError, "");
  // A single name means that no working file was left beside the table.
  EXPECT_EQ(Contenido(), std::vector<std::string>{"tabla.zm"});
  EXPECT_EQ(std::filesystem::file_size(strRuta), kEjemplo.size());

  ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_EQ(CArchivoZm::Escribe(leida), kEjemplo);
}

TEST_F(ArchivoZmFichero, FallosDeAperturaSeInformanSinCrearNada) {
  CDirecciones lista, leida;
  std::string strError;
  const std::string strSinCarpeta = (carpeta / "no" / "t.zm").string();
  EXPECT_EQ(CArchivoZm::GuardaFichero(strSinCarpeta, lista, strError), ErrorZm::Apertura);
  EXPECT_EQ(strError, "Error opening file " + strSinCarpeta);
  // The target is an existing folder, which can be neither opened as a file nor replaced by one.
  EXPECT_EQ(CArchivoZm::GuardaFichero(carpeta.string(), lista, strError), ErrorZm::Apertura);
  EXPECT_TRUE(Contenido().empty());

  const std::string strFalta = (carpeta / "falta.zm").string();
  ResultadoLectura r = CArchivoZm::CargaFichero(strFalta, leida);
  EXPECT_EQ(r.m_eError, ErrorZm::Apertura);
  EXPECT_EQ(r.m_strMensaje, "Error opening file " + strFalta);
  EXPECT_EQ(CArchivoZm::CargaFichero(carpeta.string(), leida).m_eError, ErrorZm::Apertura);
}

// Bytes this process has read through system calls so far.
long long BytesLeidos() {
  // The file has one name and number per line. rchar counts what read calls returned even when it
  // came from the page cache, so data that is already cached still shows up.
  std::ifstream io("/proc/self/io");
  std::string strClave;
  long long n = -1;
  while (io >> strClave >> n)
    if (strClave == "rchar:") return n;
  return -1;
}

// Only regular files are replaced or read: anything else is refused as it stands, and
// nothing blocks.
TEST_F(ArchivoZmFichero, SoloArchivosNormales) {
  const std::string strRuta = (carpeta / "t.zm").string();
  struct Caso {
    const char* pszNombre;
    std::function<bool()> crea;  // false: cannot be made here, the case is left out
    // Compared with what lstat reports, so for a link this is the link and not what it leads to.
    mode_t nTipo;                // what must still stand at the path
  };
  const Caso casos[] = {
      {"FIFO", [&] { return ::mkfifo(strRuta.c_str(), 0600) == 0; }, S_IFIFO},
      {"link to nothing", [&] { return ::symlink("falta.zm", strRuta.c_str()) == 0; }, S_IFLNK},
      {"link to a FIFO",
       [&] {
         return ::mkfifo((carpeta / "tubo").c_str(), 0600) == 0 &&
                ::symlink("tubo", strRuta.c_str()) == 0;
       },
       S_IFLNK},
      // Nodes of our own, never those in /dev: a faulty save would replace them.
      {"device", [&] { return ::mknod(strRuta.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       S_IFCHR},
      {"link to a device",
       [&] {
         return ::mknod((carpeta / "cero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                ::symlink("cero", strRuta.c_str()) == 0;
       },
       S_IFLNK},
  };
  CDirecciones lista;
  LlenaEjemplo(lista);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    // The cases share one path, so the node left by the one before has to go first.
    std::filesystem::remove_all(carpeta);
    std::filesystem::create_directories(carpeta);
    if (!caso.crea()) {
      // A FIFO needs no special rights, so failing to make one is an error and not a reason to
      // skip.
      EXPECT_NE(std::string(caso.pszNombre), "FIFO");
      continue;  // making a device needs root
    }
    std::string strError;
    EXPECT_EQ(CArchivoZm::GuardaFichero(strRuta, lista, strError), ErrorZm::Apertura);
    // The message continues on a new line after the path, so just its beginning is compared.
    EXPECT_EQ(strError.rfind("Error opening file " + strRuta + "\n", 0), 0u) << strError;
    struct stat st {};
    ASSERT_EQ(::lstat(strRuta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, caso.nTipo);
    // Saving through a link to nothing must not create the file it names.
    EXPECT_FALSE(std::filesystem::exists(carpeta / "falta.zm"));
    auto quedan = Contenido();
    // These are the targets two of the cases make for their links; they may stay, but nothing else
    // may appear.
    std::erase(quedan, "tubo");
    std::erase(quedan, "cero");
    EXPECT_EQ(quedan, std::vector<std::string>{"t.zm"});

    CDirecciones leida;
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    const ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leida);
    EXPECT_EQ(r.m_eError, ErrorZm::Apertura);
    EXPECT_EQ(r.m_strMensaje.rfind("Error opening file " + strRuta, 0), 0u) << r.m_strMensaje;
    EXPECT_TRUE(leida.IsEmpty());
  }
}

// The replaced file keeps its owner and mode; through a link, the file it names is replaced.
TEST_F(ArchivoZmFichero, GuardarConservaDuenoModoYEnlace) {
  std::filesystem::create_directories(carpeta / "datos");
  const std::string strReal = (carpeta / "datos" / "tabla.zm").string();
  const std::string strEnlace = (carpeta / "enlace.zm").string();
  { std::ofstream(strReal) << "old"; }
  ASSERT_EQ(::chmod(strReal.c_str(), 0640), 0);
  const bool bRoot = ::geteuid() == 0;
  // Only root may give a file to another user, so the owner is checked just in that case; the mode
  // is checked in both.
  if (bRoot) ASSERT_EQ(::chown(strReal.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::symlink("datos/tabla.zm", strEnlace.c_str()), 0);

  CDirecciones lista;
  LlenaEjemplo(lista);
  std::string strError;
  // The second pass saves through the link over the result of the first, so owner and mode have to
  // survive two replacements.
  for (const std::string& strRuta : {strReal, strEnlace}) {
    ASSERT_EQ(CArchivoZm::GuardaFichero(strRuta, lista, strError), ErrorZm::Ninguno) << strError;
    struct stat st {};
    ASSERT_EQ(::lstat(strEnlace.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(strReal.c_str(), &st), 0);
    // The mask covers the permission bits and the three special ones above them. A newly created
    // file would take its mode from the umask, so 0640 has to be carried over from the old one.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << strRuta;
    if (bRoot) {
      EXPECT_EQ(st.st_uid, 65534u) << strRuta;
      EXPECT_EQ(st.st_gid, 65534u) << strRuta;
    }
    EXPECT_EQ(std::filesystem::file_size(strReal), kEjemplo.size());
    std::vector<std::string> datos;
    // The folder of the real file is listed, not that of the link, as a working file would be left
    // there.
    for (const auto& e : std::filesystem::directory_iterator(carpeta / "datos"))
      datos.push_back(e.path().filename().string());
    EXPECT_EQ(datos, std::vector<std::string>{"tabla.zm"});
  }
}

// Loading reads what the records need, not the whole file.
TEST_F(ArchivoZmFichero, CargarLeeSoloLoQueHaceFalta) {
  const std::string strRuta = (carpeta / "grande.zm").string();
  constexpr off_t kTamano = off_t{64} << 20;  // sparse: takes no disk
  struct Caso {
    Bytes inicio;
    int nRegistros;
  };
  const Caso casos[] = {{{0x00, 0x00}, 0}, {kEjemplo, 2}};
  for (const Caso& caso : casos) {
    {
      std::ofstream f(strRuta, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(caso.inicio.data()),
              static_cast<std::streamsize>(caso.inicio.size()));
    }
    // Growing the file fills it with zeros. They do not begin with the extension's magic, so the
    // reader can stop after the last record.
    std::filesystem::resize_file(strRuta, kTamano);
    CDirecciones leida;
    const long long nAntes = BytesLeidos();
    const ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leida);
    const long long nLeidos = BytesLeidos() - nAntes;
    ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
    EXPECT_EQ(r.m_nRegistros, caso.nRegistros);
    EXPECT_EQ(r.m_nBytes, caso.inicio.size());
    // The allowance of 1 MiB leaves room for block reads and for /proc itself, yet is far below
    // the 64 MiB of the file.
    EXPECT_LT(nLeidos, 1 << 20);
  }
}

// One description of 32 MiB of the byte 0x80 (three bytes each in UTF-8): Load keeps its
// first 64 KiB, passes the rest over without reading it into memory, and says so.
TEST_F(ArchivoZmFichero, DescripcionEnormeSeCortaSinLeerla) {
  CDirecciones lista;
  lista.AddTail(new CDireccion(0x401000, '4', "antes", 0));
  lista.AddTail(new CDireccion(0x401004, '4', std::string(32u << 20, '\x80'), 0));
  lista.AddTail(new CDireccion(0x401008, '4', "despues", 0));
  // The list holds UTF-8: what it writes for 0x80 is '?'; the bytes are put in by hand.
  Bytes datos = CArchivoZm::Escribe(lista);
  // This changes each '?' in the buffer, which is right only while no other byte is 0x3F. The
  // three addresses, the other texts and the length 0x02000000 contain none. The size does not
  // change, so the length prefix still fits.
  std::replace(datos.begin(), datos.end(), BYTE{'?'}, BYTE{0x80});
  const std::string strRuta = (carpeta / "larga.zm").string();
  {
    std::ofstream f(strRuta, std::ios::binary);
    f.write(reinterpret_cast<const char*>(datos.data()),
            static_cast<std::streamsize>(datos.size()));
  }
  CDirecciones leida;
  const auto t0 = std::chrono::steady_clock::now();
  const ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leida);
  const auto dt = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  EXPECT_EQ(r.m_nCortadas, 1);
  ASSERT_EQ(leida.GetCount(), 3);
  auto it = leida.begin();
  EXPECT_EQ((*it)->GetDescripcion(), "antes");
  std::string strEuros;
  // The bound counts bytes in the file, not in memory: each 0x80 kept becomes a euro sign of 3
  // bytes, so the text in memory is three times the bound.
  for (std::size_t i = 0; i < kMaxDescripcionZm; ++i) strEuros += "\xE2\x82\xAC";
  EXPECT_TRUE((*++it)->GetDescripcion() == strEuros);
  // The row behind the long one reads correctly only if exactly the rest of that description was
  // passed over.
  EXPECT_EQ((*++it)->GetDescripcion(), "despues");
  EXPECT_LT(dt, std::chrono::seconds(2));
}

// Records that cross the blocks the file is read in, and a description longer than a
// block, come back whole; a file cut short keeps its complete records.
TEST_F(ArchivoZmFichero, RegistrosEntreBloquesYArchivoCortado) {
  CDirecciones lista;
  for (DWORD i = 0; i < 3000; ++i)
    lista.AddTail(new CDireccion(0x1000 + i * 4, '4', "registro " + std::to_string(i), 0));
  lista.AddTail(new CDireccion(0x2000, '1', std::string(200000, 'x'), 0));
  lista.AddTail(new CDireccion(0x3000, '2', "ultimo", 0));
  const std::string strRuta = (carpeta / "t.zm").string();
  std::string strError;
  ASSERT_EQ(CArchivoZm::GuardaFichero(strRuta, lista, strError), ErrorZm::Ninguno);
  // Taken before the long description is shortened further down, so its size is that of the file
  // on disk.
  const Bytes escritos = CArchivoZm::Escribe(lista);

  CDirecciones leida;
  ResultadoLectura r = CArchivoZm::CargaFichero(strRuta, leida);
  ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
  // The long description comes back cut to the bound, the rest passed over unread.
  EXPECT_EQ(r.m_nCortadas, 1);
  // The rows in memory get the same cut that loading made; otherwise the two lists could not give
  // equal bytes.
  for (CDireccion* p : lista)
    if (p->GetDescripcion().size() > kMaxDescripcionZm)
      p->SetDescripcion(p->GetDescripcion().substr(0, kMaxDescripcionZm));
  EXPECT_TRUE(CArchivoZm::Escribe(leida) == CArchivoZm::Escribe(lista));

  // The last record takes 2 + 4 + 1 + 1 + 6 + 4 = 18 bytes. Removing 20 takes it away along with
  // the last 2 bytes of the long record's flag, which leaves 3000 complete ones.
  std::filesystem::resize_file(strRuta, escritos.size() - 20);  // inside the last two
  CDirecciones cortada;
  r = CArchivoZm::CargaFichero(strRuta, cortada);
  EXPECT_EQ(r.m_eError, ErrorZm::Truncado);
  EXPECT_EQ(r.m_nRegistros, 3000);
  EXPECT_EQ(cortada.GetCount(), 3000);
}

}  // namespace

// Tables written before text rows, module forms escaping and per-record damage: each loads
// whole and saves back to the same bytes.
TEST(ArchivoZm, TablasDeAntesSeLeenYGuardanIgual) {
  for (const char* pszNombre : {"ejemplo.zm", "extension.zm", "vacia.zm"}) {
    SCOPED_TRACE(pszNombre);
    std::ifstream in(std::string(ZELMORIN_TABLAS_ANTIGUAS) + "/" + pszNombre, std::ios::binary);
    // A table that cannot be opened fails the test instead of passing as empty data.
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const Bytes datos((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CDirecciones leida;
    const ResultadoLectura r = Lee(datos, leida);
    ASSERT_TRUE(r.Correcto()) << r.m_strMensaje;
    EXPECT_EQ(CArchivoZm::Escribe(leida), datos);
  }
}
