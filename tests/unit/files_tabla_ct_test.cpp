/*
 * Tests reading, resolving and writing .CT cheat tables against the project's own list of rows.
 * Hand-written XML goes through the reader into a list, and the helpers flatten the rows and the
 * left-out entries to short strings, so one comparison covers description, type, size and address.
 * Other tests run the opposite way: they build rows, write them, check the bytes and read them
 * back. The last group uses a scratch folder to cover what depends on real files: links, modes,
 * pipes, size limits and error texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/tabla_ct.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "process/modulos.h"

namespace {

// A row as the tests compare it: description, type, size and address or form.
std::string Fila(const CDireccion& d) {
  // A row without a form has only a plain address, so its text comes from the address instead. In
  // the expected strings 0x1234 shows as 00001234, padded to eight digits, while 7FFE0000ABCD
  // keeps its twelve.
  const std::string strDonde =
      d.GetForma() ? TextoDeForma(*d.GetForma()) : TextoDireccion(d.GetDireccion());
  // Type and size are joined without a blank: a 4-byte integer gives "44", a float "f4" and a
  // 16-byte text "s16". Helpers further down find the address by counting the bars, so a
  // description used with them must hold no '|'.
  return d.GetDescripcion() + " | " + d.GetTipo() + std::to_string(d.GetTamano()) + " | " +
         strDonde;
}

std::vector<std::string> Filas(const CDirecciones& lista) {
  std::vector<std::string> v;
  for (const CDireccion* p : lista) v.push_back(Fila(*p));
  return v;
}

std::vector<std::string> Omitidas(const ResultadoCt& r) {
  // Indexed by the numeric value of the motive, so the names must stay in the order of the enum's
  // values. A motive added to the enum needs its name here too, or the lookup reads past the
  // array.
  static const char* const kMotivos[] = {"Script", "Tipo", "Simbolo", "Profundidad", "Direccion"};
  std::vector<std::string> v;
  for (const OmitidaCt& o : r.m_Omitidas)
    v.push_back(std::string(kMotivos[static_cast<int>(o.eMotivo)]) + ": " + o.strDescripcion);
  return v;
}

// A table written by hand as the other tools write theirs, with what a reader must pass
// over: attributes, forms, hot keys, scripts, a Lua script and symbols defined after the
// entries that name them.
const char kTabla[] = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable FormatVersion="45">
  <Forms><Form Name="F">ignored</Form></Forms>
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Player"</Description>
      <Options moHideChildren="1"/>
      <GroupHeader>1</GroupHeader>
      <Address>"game.exe"+1000</Address>
      <CheatEntries>
        <CheatEntry>
          <ID>1</ID>
          <Description>"Health"</Description>
          <LastState Value="100" Activated="1" RealAddress="00401010"/>
          <VariableType>4 Bytes</VariableType>
          <Address>+10</Address>
        </CheatEntry>
        <CheatEntry>
          <ID>2</ID>
          <Description>"Speed"</Description>
          <VariableType>Float</VariableType>
          <Address>-8</Address>
        </CheatEntry>
        <CheatEntry>
          <ID>3</ID>
          <Description>Inventory</Description>
          <GroupHeader>1</GroupHeader>
          <CheatEntries>
            <CheatEntry>
              <ID>4</ID>
              <Description>"Gold"</Description>
              <VariableType>8 Bytes</VariableType>
              <Address>"GAME.EXE"+1A2B8</Address>
              <Offsets>
                <Offset>24</Offset>
                <Offset>10</Offset>
              </Offsets>
            </CheatEntry>
            <CheatEntry>
              <ID>5</ID>
              <Description>"Relative to nothing"</Description>
              <VariableType>Byte</VariableType>
              <Address>+4</Address>
            </CheatEntry>
          </CheatEntries>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>6</ID>
      <Description>"Infinite ammo"</Description>
      <VariableType>Auto Assembler Script</VariableType>
      <AssemblerScript>[ENABLE]
registersymbol(ammoPtr)
[DISABLE]
</AssemblerScript>
      <CheatEntries>
        <CheatEntry>
          <ID>7</ID>
          <Description>"Ammo"</Description>
          <VariableType>2 Bytes</VariableType>
          <Address>ammoPtr</Address>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>8</ID>
      <Description>"Flags"</Description>
      <VariableType>Binary</VariableType>
      <BitStart>0</BitStart>
      <BitLength>1</BitLength>
      <Address>00401000</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>9</ID>
      <Description>"Big endian"</Description>
      <VariableType>Custom</VariableType>
      <CustomType>4 Byte Big Endian</CustomType>
      <Address>00401000</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>10</ID>
      <Description>"Name"</Description>
      <VariableType>String</VariableType>
      <Length>16</Length>
      <Unicode>0</Unicode>
      <CodePage>0</CodePage>
      <ZeroTerminate>1</ZeroTerminate>
      <Address>Base+20</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>11</ID>
      <Description>"Wide name"</Description>
      <VariableType>String</VariableType>
      <Length>8</Length>
      <Unicode>1</Unicode>
      <Address>[base]+4</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>12</ID>
      <Description>"Signature"</Description>
      <VariableType>Array of byte</VariableType>
      <ByteLength>4</ByteLength>
      <Address>7FFE0000ABCD</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>13</ID>
      <Description>"Looping symbol"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>Loop</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>14</ID>
      <Description>"Deep"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>"game.exe"+10</Address>
      <Offsets><Offset>1</Offset><Offset>2</Offset><Offset>3</Offset><Offset>4</Offset><Offset>5</Offset><Offset>6</Offset><Offset>7</Offset><Offset>8</Offset><Offset>9</Offset><Offset>A</Offset><Offset>B</Offset><Offset>C</Offset><Offset>D</Offset><Offset>E</Offset><Offset>F</Offset><Offset>10</Offset><Offset>11</Offset></Offsets>
    </CheatEntry>
    <CheatEntry>
      <ID>15</ID>
      <Description>"Cut short"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>00401000+</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>16</ID>
      <Description>"Odd module"</Description>
      <VariableType>Double</VariableType>
      <Address>"My Game [GOG].exe"+10</Address>
      <Hotkeys><Hotkey><Action>Toggle Activation</Action><Keys><Key>112</Key></Keys></Hotkey></Hotkeys>
    </CheatEntry>
    <CheatEntry>
      <ID>17</ID>
      <Description>"Hyphen"</Description>
      <VariableType>2 Bytes</VariableType>
      <Address>game-win64.exe+20</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>18</ID>
      <Description>"say "hi""</Description>
      <VariableType>Grouped</VariableType>
      <Address>00401000</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>19</ID>
      <Description>"Group with a value"</Description>
      <GroupHeader>1</GroupHeader>
      <VariableType>Byte</VariableType>
      <Address>00600000</Address>
      <CheatEntries>
        <CheatEntry>
          <ID>20</ID>
          <Description>"Next"</Description>
          <VariableType>Byte</VariableType>
          <Address>+1</Address>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>21</ID>
      <Description>"Label only"</Description>
    </CheatEntry>
  </CheatEntries>
  <UserdefinedSymbols>
    <SymbolEntry>
      <Name>Base</Name>
      <Address>"game.exe"+2000</Address>
    </SymbolEntry>
    <SymbolEntry>
      <Name>Loop</Name>
      <Address>Loop+4</Address>
    </SymbolEntry>
  </UserdefinedSymbols>
  <LuaScript>print("never run")</LuaScript>
</CheatTable>
)";

// Each expected string can be traced in the table above. Health is 1000 + 10 = 1010 from its
// parent and Speed is 1000 - 8 = FF8. Gold lists its offsets as 24, 10, and the last one listed is
// applied first, giving [[GAME.EXE+1A2B8]+10]+24. Base is defined after the entries that use it,
// yet Base+20 becomes game.exe+2020, and [base]+4 finds the same symbol in lower case.
TEST(TablaCt, LeeLoQueCadaEntradaDa) {
  CDirecciones lista;
  lista.AddTail(new CDireccion(0x1234, '4', "There before", FALSE));
  // The list already holds one row. Loading must append after it, and the count of 10 checked
  // below covers just the added rows, not the 11 in the list.
  const ResultadoCt r = LeeTablaCt(QByteArray(kTabla), lista, 1000);
  ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
  // A group gives its name to the prefix of its children, but becomes a row only when it also has
  // a type: Player has an address and no type, so it has no line here, while "Group with a value"
  // has one and is the base of Next as well. The eight wide characters of "Wide name" are 16
  // bytes, hence u16.
  const std::vector<std::string> filas = {
      "There before | 44 | 00001234",
      "Player / Health | 44 | game.exe+1010",
      "Player / Speed | f4 | game.exe+FF8",
      "Player / Inventory / Gold | 88 | [[GAME.EXE+1A2B8]+10]+24",
      "Name | s16 | game.exe+2020",
      "Wide name | u16 | [game.exe+2000]+4",
      "Signature | x4 | 7FFE0000ABCD",
      "Odd module | d8 | My Game \\x5BGOG\\x5D.exe+10",
      "Hyphen | 22 | game-win64.exe+20",
      "Group with a value | 11 | 00600000",
      "Group with a value / Next | 11 | 00600001",
  };
  EXPECT_EQ(Filas(lista), filas);
  EXPECT_EQ(r.m_nFilas, 10);
  // Motives come in document order, a parent before its children. "Relative to nothing" fails
  // because Inventory, its direct parent, has no address; Player's is not used in its place. The
  // last line, with an empty description, stands for the table's Lua script. "Label only" has
  // neither type nor address and is in neither list, since nothing of value was lost.
  const std::vector<std::string> omitidas = {
      "Direccion: Player / Inventory / Relative to nothing",
      "Script: Infinite ammo",
      "Simbolo: Infinite ammo / Ammo",
      "Tipo: Flags",
      "Tipo: Big endian",
      "Simbolo: Looping symbol",
      "Profundidad: Deep",
      "Direccion: Cut short",
      "Tipo: say \"hi\"",
      "Script: ",
  };
  EXPECT_EQ(Omitidas(r), omitidas);
  // Loading never freezes: the table would write to the game by itself.
  for (const CDireccion* p : lista) EXPECT_FALSE(p->GetCongelado()) << p->GetDescripcion();
}

// A Windows module named in any case finds the module Wine maps.
TEST(TablaCt, ModuloDeWindowsEnOtrasMayusculas) {
  CDirecciones lista;
  ASSERT_TRUE(LeeTablaCt(QByteArray(kTabla), lista, 1000).Correcto());
  // The row keeps the spelling GAME.EXE from the table, and the match is made at lookup time
  // against the mapped name game.exe. BuscaModulo answers with a pointer into this vector, so the
  // check compares addresses.
  const std::vector<Modulo> modulos = {{"game.exe", 0x400000, 0x30000}};
  const CDireccion* pOro = nullptr;
  for (const CDireccion* p : lista)
    if (p->GetDescripcion() == "Player / Inventory / Gold") pOro = p;
  // Must stop the test when the row is not found, because the next line dereferences the pointer.
  ASSERT_NE(pOro, nullptr);
  EXPECT_EQ(BuscaModulo(modulos, pOro->GetForma()->strModulo), &modulos[0]);
}

// One entry of a given type, address and offsets.
QByteArray Entrada(const std::string& strTipo, const std::string& strDireccion,
                   const std::vector<std::string>& offsets = {}, const std::string& strMas = {}) {
  // The pieces are joined without escaping, so callers must pass text that is already legal inside
  // an XML element. Quotes are fine there; '<' and '&' would change the document. The extra
  // elements in strMas land between the type and the address.
  std::string s = "<CheatTable><CheatEntries><CheatEntry><Description>\"E\"</Description>";
  s += "<VariableType>" + strTipo + "</VariableType>" + strMas;
  s += "<Address>" + strDireccion + "</Address>";
  // With no offsets the element is left out altogether. The test of relative addresses writes an
  // empty Offsets element instead, so both ways of saying "none" are covered.
  if (!offsets.empty()) {
    s += "<Offsets>";
    for (const std::string& o : offsets) s += "<Offset>" + o + "</Offset>";
    s += "</Offsets>";
  }
  s += "</CheatEntry></CheatEntries></CheatTable>";
  return QByteArray::fromStdString(s);
}

// What one entry gives: its row, or "Motive" when it is left out.
std::string Da(const QByteArray& xml) {
  // Exactly one row and no omission, or no row and exactly one omission, counts as an answer. Any
  // other mix becomes "unexpected", which matches no expected value, so an entry that is both
  // loaded and reported makes the test fail.
  CDirecciones lista;
  const ResultadoCt r = LeeTablaCt(xml, lista, 10);
  if (!r.Correcto()) return "error " + r.m_strDetalle;
  if (lista.GetCount() == 1 && r.m_Omitidas.empty()) {
    // The address starts two characters after the second bar. In "E | 44 | 00401000" that bar is
    // at index 7, so the text from index 9 on, 00401000, is returned.
    const std::string s = Fila(*lista.GetHead());
    return s.substr(s.find('|', s.find('|') + 1) + 2);  // the address part
  }
  if (lista.IsEmpty() && r.m_Omitidas.size() == 1)
    return Omitidas(r)[0].substr(0, Omitidas(r)[0].find(':'));
  return "unexpected";
}

TEST(TablaCt, Direcciones) {
  // The backslash is doubled for C++, so the table holds the four characters \x22 and the reader
  // has to decode them. A bare quote could not be used, as it would end the quoted module name.
  const std::string kEscapado = "a\\x22b.dll";  // a module named a"b.dll
  struct Caso {
    std::string strDireccion;
    std::vector<std::string> offsets;
    std::string strDa;
  };
  // Sixteen steps is the deepest chain accepted and seventeen the first refused. Brackets and
  // offsets share that limit: [game.exe+10] with these sixteen offsets makes seventeen and is left
  // out as too deep.
  const std::vector<std::string> k16(16, "4");
  const std::vector<std::string> k17(17, "4");
  // Terms are hexadecimal and summed: 10+20-8 gives 28. Offsets apply from last to first, so {"4",
  // "-8"} reads with -8 and then adds 4, and FFFFFFFFFFFFFFF8 is taken as the signed value -8. A
  // sum that ends below zero, as -11+0 does, or passes 64 bits is refused. An unknown name such as
  // playerBase gets its own motive, apart from text that cannot be parsed. Five thousand brackets
  // must give the same plain refusal as seventeen.
  const Caso casos[] = {
      {"00401000", {}, "00401000"},
      {"  401000 ", {}, "00401000"},
      {"7FFE0000ABCD", {}, "7FFE0000ABCD"},
      {"\"game.exe\"+1A2B8", {}, "game.exe+1A2B8"},
      {"game.exe+1a2b8", {}, "game.exe+1A2B8"},
      {"\"game.exe\" + 10", {}, "game.exe+10"},
      {"game.exe+10+20-8", {}, "game.exe+28"},
      {"10+game.exe", {}, "game.exe+10"},
      {"libstdc++.so.6+10", {}, "libstdc++.so.6+10"},
      {"\"x#2\"+10", {}, "x#2+10"},
      {"\"x\\x232\"+10", {}, "x\\x232+10"},
      {"\"" + kEscapado + "\"+4", {}, "a\"b.dll+4"},
      {"[game.exe+100]+8", {}, "[game.exe+100]+8"},
      {"[[game.exe+100]+8]", {}, "[[game.exe+100]+8]"},
      {"[00500000]-4", {}, "[00500000]-4"},
      {"\"game.exe\"+10", {"4", "-8"}, "[[game.exe+10]-8]+4"},
      {"00401000", {"FFFFFFFFFFFFFFF8"}, "[00401000]-8"},
      {"[game.exe+10]", {"4"}, "[[game.exe+10]]+4"},
      {"game.exe+10", k16,
       "[[[[[[[[[[[[[[[[game.exe+10]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4]+4"},
      // Left out
      {"game.exe-11+0", {}, "Direccion"},
      {"-game.exe", {}, "Direccion"},
      {"+10", {}, "Direccion"},
      {"00401000+", {}, "Direccion"},
      {"[00401000", {}, "Direccion"},
      {"00401000]", {}, "Direccion"},
      {"12345678901234567", {}, "Direccion"},
      {"FFFFFFFFFFFFFFFF+1", {}, "Direccion"},
      {"\"\"+10", {}, "Direccion"},
      {"\"game.exe+10", {}, "Direccion"},
      {"game.exe+10", {"xyz"}, "Direccion"},
      {"game.exe+10", {""}, "Direccion"},
      {"playerBase", {}, "Simbolo"},
      {"playerBase+10", {}, "Simbolo"},
      {"[playerBase]+10", {}, "Simbolo"},
      {"game.exe+10", k17, "Profundidad"},
      {"[game.exe+10]", k16, "Profundidad"},
      {std::string(17, '[') + "0" + std::string(17, ']'), {}, "Profundidad"},
      {std::string(5000, '[') + "0" + std::string(5000, ']'), {}, "Profundidad"},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(Da(Entrada("4 Bytes", caso.strDireccion, caso.offsets)), caso.strDa)
        << caso.strDireccion;
}

// A child's +hex or -hex moves its parent's address, whatever the parent's form, and its own
// offsets then read from there.
TEST(TablaCt, RelativasAlPadre) {
  struct Caso {
    std::string strPadre;
    std::vector<std::string> offsetsPadre;
    std::string strHijo;
    std::vector<std::string> offsetsHijo;
    std::string strDa;
  };
  // The child's amount is added to the last step of the parent's form. With parent offsets 4 and
  // 8, the parent is [[game.exe+10]+8]+4, and +8 makes the last step C. With one offset 4, -8
  // leaves -4. The child's own offsets then dereference that result: 4 + 8 = C, and 20 is added
  // after reading there. 401000 - 401001 falls below zero and is refused.
  const Caso casos[] = {
      {"00401000", {}, "+8", {}, "00401008"},
      {"00401000", {}, "-1000", {}, "00400000"},
      {"00401000", {}, "-401001", {}, "Direccion"},
      {"\"game.exe\"+10", {}, "+8", {}, "game.exe+18"},
      {"\"game.exe\"+10", {}, "- 10", {}, "game.exe+0"},
      {"\"game.exe\"+10", {"4", "8"}, "+8", {}, "[[game.exe+10]+8]+C"},
      {"\"game.exe\"+10", {"4"}, "-8", {}, "[game.exe+10]-4"},
      {"\"game.exe\"+10", {"4"}, "+8", {"20"}, "[[game.exe+10]+C]+20"},
      {"\"game.exe\"+10", {}, "+8+4", {}, "game.exe+1C"},
      {"\"game.exe\"+10", {}, "+game.exe", {}, "Direccion"},
      {"undefined", {}, "+8", {}, "Simbolo"},
      {"\"game.exe\"+10", std::vector<std::string>(17, "0"), "+8", {}, "Profundidad"},
  };
  for (const Caso& caso : casos) {
    // The parent has no type, so it gives neither a row nor an omission. What comes back is
    // therefore the child's alone, even when the cause lies in the parent: an undefined name or a
    // chain that is too deep there is reported once, under the child.
    std::string s =
        "<CheatTable><CheatEntries><CheatEntry><Description>P</Description>"
        "<GroupHeader>1</GroupHeader><Address>" +
        caso.strPadre + "</Address><Offsets>";
    for (const std::string& o : caso.offsetsPadre) s += "<Offset>" + o + "</Offset>";
    s += "</Offsets><CheatEntries><CheatEntry><Description>C</Description>"
         "<VariableType>4 Bytes</VariableType><Address>" +
         caso.strHijo + "</Address><Offsets>";
    for (const std::string& o : caso.offsetsHijo) s += "<Offset>" + o + "</Offset>";
    s += "</Offsets></CheatEntry></CheatEntries></CheatEntry></CheatEntries></CheatTable>";
    CDirecciones lista;
    const ResultadoCt r = LeeTablaCt(QByteArray::fromStdString(s), lista, 10);
    ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
    std::string strDa = "unexpected";
    if (lista.GetCount() == 1 && r.m_Omitidas.empty()) {
      const std::string f = Fila(*lista.GetHead());
      // The blank before the bar is part of the six characters, which proves the description is
      // exactly "P / C" and not merely something that starts so.
      EXPECT_EQ(f.substr(0, 6), "P / C ");
      strDa = f.substr(f.find('|', f.find('|') + 1) + 2);
    } else if (lista.IsEmpty() && r.m_Omitidas.size() == 1) {
      strDa = Omitidas(r)[0];
      // The text from the colon on must be the child's full name with its group prefix; the motive
      // before it is cut out on the next line for the comparison.
      EXPECT_EQ(strDa.substr(strDa.find(':')), ": P / C");
      strDa = strDa.substr(0, strDa.find(':'));
    }
    EXPECT_EQ(strDa, caso.strDa) << caso.strPadre << " " << caso.strHijo;
  }
}

TEST(TablaCt, Tipos) {
  struct Caso {
    std::string strTipo, strMas, strDa;
  };
  // The expected text is the type character followed by the size in bytes. Length counts
  // characters, so 10 with Unicode set is 20 bytes, and a missing Unicode element means one byte
  // each. The limit is 256 bytes: 128 wide characters just fit and 129 would need 258. A script
  // element makes the entry a script even when its type says 4 Bytes.
  const Caso casos[] = {
      {"Byte", "", "11"},
      {"2 Bytes", "", "22"},
      {"4 Bytes", "", "44"},
      {"8 Bytes", "", "88"},
      {"Float", "", "f4"},
      {"Double", "", "d8"},
      {" double ", "", "d8"},
      {"String", "<Length>10</Length><Unicode>0</Unicode>", "s10"},
      {"String", "<Length>10</Length>", "s10"},
      {"String", "<Length>10</Length><Unicode>1</Unicode>", "u20"},
      {"String", "<Length>256</Length><Unicode>0</Unicode>", "s256"},
      {"String", "<Length>128</Length><Unicode>1</Unicode>", "u256"},
      {"Array of byte", "<ByteLength>4</ByteLength>", "x4"},
      {"Array of byte", "<ByteLength>256</ByteLength>", "x256"},
      // Left out
      {"String", "<Length>257</Length>", "Tipo"},
      {"String", "<Length>129</Length><Unicode>1</Unicode>", "Tipo"},
      {"String", "<Length>0</Length>", "Tipo"},
      {"String", "", "Tipo"},
      {"String", "<Length>-1</Length>", "Tipo"},
      {"Array of byte", "<ByteLength>0</ByteLength>", "Tipo"},
      {"Array of byte", "<ByteLength>99999999999</ByteLength>", "Tipo"},
      {"Binary", "", "Tipo"},
      {"Custom", "", "Tipo"},
      {"Grouped", "", "Tipo"},
      {"Auto Assembler Script", "", "Script"},
      {"4 Bytes", "<AssemblerScript>[ENABLE]</AssemblerScript>", "Script"},
  };
  for (const Caso& caso : casos) {
    CDirecciones lista;
    const ResultadoCt r = LeeTablaCt(Entrada(caso.strTipo, "00401000", {}, caso.strMas), lista, 10);
    ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
    std::string strDa = "unexpected";
    if (lista.GetCount() == 1) {
      const CDireccion& d = *lista.GetHead();
      // Only type and size are compared here, since the address is the same in each case and has
      // its own tests.
      strDa = d.GetTipo() + std::to_string(d.GetTamano());
    } else if (r.m_Omitidas.size() == 1) {
      strDa = Omitidas(r)[0].substr(0, Omitidas(r)[0].find(':'));
    }
    EXPECT_EQ(strDa, caso.strDa) << caso.strTipo << " " << caso.strMas;
  }
}

// A refused table leaves the list as it was: not one row added, none lost.
TEST(TablaCt, RechazosDejanLaListaIntacta) {
  // Cut in the middle of the document, after Health, Speed and Gold have already been seen in
  // full. The reader has to hold such rows back until the table ends well; adding them as they
  // come would leave them in the caller's list.
  std::string strCortada(kTabla);
  strCortada.resize(strCortada.find("<ID>10</ID>"));
  struct Caso {
    const char* pszNombre;
    QByteArray xml;
    std::uint32_t nMaximo;
    ErrorCt eError;
    // A positive value is the exact line the error must name, -1 asks only for a line past the
    // first, and 0 means that the line is not checked.
    std::int64_t nLinea;
  };
  const Caso casos[] = {
      {"empty", QByteArray(), 100, ErrorCt::NoEsTabla, 0},
      {"not XML", QByteArray("Player\t4\t00401000\n"), 100, ErrorCt::NoEsTabla, 0},
      {"a .zm table", QByteArray("\x02\x00\x00\x00\xff\xff", 6), 100, ErrorCt::NoEsTabla, 0},
      {"another root", QByteArray("<?xml version=\"1.0\"?>\n<Table><CheatEntries/></Table>"), 100,
       ErrorCt::NoEsTabla, 0},
      {"cut short", QByteArray::fromStdString(strCortada), 100, ErrorCt::Danada, -1},
      {"wrong nesting",
       QByteArray("<CheatTable>\n<CheatEntries>\n<CheatEntry>\n</CheatEntries>\n</CheatTable>"),
       100, ErrorCt::Danada, 4},
      {"text after the table", QByteArray("<CheatTable/>\n<CheatTable/>"), 100, ErrorCt::Danada, 2},
      {"bad character",
       QByteArray("<CheatTable>\n<CheatEntries>&bogus;</CheatEntries>\n</CheatTable>"), 100,
       ErrorCt::Danada, 2},
      {"one row too many", QByteArray(kTabla), 9, ErrorCt::Demasiadas, 0},
      {"no room", QByteArray(kTabla), 0, ErrorCt::Demasiadas, 0},
      {"huge", QByteArray(static_cast<qsizetype>(kMaxBytesCt + 1), ' '), 100, ErrorCt::Grande, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CDirecciones lista;
    // The pointer is kept so that the end of the loop can check that the very same row object is
    // still there, not an equal copy put back after a refusal.
    CDireccion* pAntes = new CDireccion(0x1234, '4', "There before", FALSE);
    lista.AddTail(pAntes);
    const ResultadoCt r = LeeTablaCt(caso.xml, lista, caso.nMaximo);
    EXPECT_EQ(r.m_eError, caso.eError) << r.m_strDetalle;
    EXPECT_FALSE(r.m_strDetalle.empty());
    // Rows and omissions found before the error must not show in the result either, or a caller
    // would report a partial load that never happened.
    EXPECT_EQ(r.m_nFilas, 0);
    EXPECT_TRUE(r.m_Omitidas.empty());
    if (caso.nLinea > 0) EXPECT_EQ(r.m_nLinea, caso.nLinea);
    if (caso.nLinea < 0) EXPECT_GT(r.m_nLinea, 1);
    ASSERT_EQ(lista.GetCount(), 1);
    EXPECT_EQ(lista.GetHead(), pAntes);
  }
  // Exactly as many rows as allowed is no refusal.
  CDirecciones lista;
  EXPECT_TRUE(LeeTablaCt(QByteArray(kTabla), lista, 10).Correcto());
  EXPECT_EQ(lista.GetCount(), 10);
}

// Groups nested thousands deep: no recursion, and the prefix stops growing, so that each
// row's description stays small.
TEST(TablaCt, GruposMuyAnidados) {
  // An unlimited prefix would reach 5000 times the eight characters of "Group / ", 40000 in all,
  // for a single row. The checks below allow 600 bytes and require that the outermost groups and
  // the row's own name both survive the cut.
  constexpr int kNiveles = 5000;
  std::string s = "<CheatTable><CheatEntries>";
  for (int i = 0; i < kNiveles; ++i)
    s += "<CheatEntry><Description>\"Group\"</Description><GroupHeader>1</GroupHeader>"
         "<CheatEntries>";
  s += "<CheatEntry><Description>\"Leaf\"</Description><VariableType>Byte</VariableType>"
       "<Address>10</Address></CheatEntry>";
  for (int i = 0; i < kNiveles; ++i) s += "</CheatEntries></CheatEntry>";
  s += "</CheatEntries></CheatTable>";
  CDirecciones lista;
  const ResultadoCt r = LeeTablaCt(QByteArray::fromStdString(s), lista, 10);
  ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
  ASSERT_EQ(lista.GetCount(), 1);
  const std::string strDescripcion = lista.GetHead()->GetDescripcion();
  EXPECT_LE(strDescripcion.size(), 600u);
  EXPECT_EQ(strDescripcion.rfind("Group / Group / ", 0), 0u);
  // Seven characters are the length of " / Leaf": the name of the row must stay last and whole,
  // with its separator, whatever part of the prefix is dropped.
  EXPECT_EQ(strDescripcion.substr(strDescripcion.size() - 7), " / Leaf");
}

// A row of every kind: the six numeric types, texts and bytes, absolute addresses below and
// above 4 GiB, module names that need escapes, later modules of a name, chains from either
// base with negative offsets, descriptions XML must escape.
void LlenaTodas(CDirecciones& lista) {
  // The constructor's address is 0 because SetForma sets the real one. A length of 0 means that
  // the type fixes the size; texts and byte arrays pass theirs, in bytes, so UTF-16 needs an even
  // number.
  const auto Anade = [&](char cTipo, int nLargo, const std::string& strDescripcion,
                         const FormaDireccion& forma) {
    auto* p = new CDireccion(0, cTipo, strDescripcion, FALSE);
    p->SetForma(forma);
    if (nLargo > 0) p->SetLargo(nLargo);
    lista.AddTail(p);
  };
  Anade('1', 0, "Lives", {{}, 0x0045A3F0, {}});
  Anade('2', 0, "Wide address", {{}, 0x7F0012341234, {}});
  Anade('4', 0, "\"Quoted\" <&> 'x'", {"game.exe", 0x1A2B8, {}});
  // Offsets in a form are in the order they are applied, 10 and then 24. That is the reverse of
  // the order in the file, so a writer or reader that forgot to turn them round would be caught by
  // this row.
  Anade('8', 0, "Chain", {"game.exe", 0x1A2B8, {0x10, 0x24}});
  // INT64_MIN is the hard case for a writer that prints a sign and a magnitude: its positive
  // counterpart does not fit in a signed 64-bit integer.
  Anade('f', 0, "Negative step", {{}, 0x500000, {-8, 0, INT64_MIN}});
  Anade('d', 0, "  blanks around  ", {"My Game [GOG].exe", 0x10, {}});
  Anade(kTipoTexto8, 12, "Name\r\nsecond line\ttab", {"a\"b\\c.dll", 4, {}});
  Anade(kTipoTexto16, 24, "Nombre: caf\xC3\xA9 \xE2\x82\xAC",
        {ClaveModulo("libfoo.so", 2), 0, {8}});
  Anade(kTipoBytes, 5, "", {"x#2", 0x30, {}});
  // E9 alone is not valid UTF-8 and 01 is not allowed in XML, so this module name can survive only
  // in escaped form.
  Anade('4', 0, "Odd bytes", {"caf\xE9\x01.exe", 0x40, {}});
  Anade('4', 0, "\"", {"trail ", 0x40, {}});
  Anade('4', 0, "Deepest", {"game.exe", 1, std::vector<std::int64_t>(kMaxSaltos, 4)});
}

TEST(TablaCt, GuardadaYLeidaDaLasMismasFilas) {
  CDirecciones lista;
  LlenaTodas(lista);
  int nIndice = -1;
  // Checked first so that a row the format cannot hold is named by its index here, instead of
  // showing up later as a difference between the two lists.
  ASSERT_EQ(PrimeraQueNoCabeCt(lista, nIndice), nullptr) << nIndice;
  const QByteArray xml = EscribeTablaCt(lista);
  CDirecciones leida;
  const ResultadoCt r = LeeTablaCt(xml, leida, 1000);
  ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
  EXPECT_TRUE(r.m_Omitidas.empty());
  ASSERT_EQ(leida.GetCount(), lista.GetCount());
  // The second list is walked in step with the first. The assertion on equal counts just before
  // keeps this iterator from running past the end.
  auto it = leida.begin();
  for (const CDireccion* p : lista) {
    const CDireccion& q = **it++;
    SCOPED_TRACE(p->GetDescripcion());
    EXPECT_EQ(q.GetDescripcion(), p->GetDescripcion());
    EXPECT_EQ(q.GetTipo(), p->GetTipo());
    EXPECT_EQ(q.GetTamano(), p->GetTamano());
    ASSERT_EQ(q.GetForma() == nullptr, p->GetForma() == nullptr);
    if (p->GetForma())
      EXPECT_EQ(*q.GetForma(), *p->GetForma()) << TextoDeForma(*q.GetForma());
    else
      EXPECT_EQ(q.GetDireccion(), p->GetDireccion());
  }
  // Written again, the table is the same bytes.
  EXPECT_EQ(EscribeTablaCt(leida), xml);
}

// The format of what is written, as other tools read it.
TEST(TablaCt, FormatoEscrito) {
  CDirecciones lista;
  auto* pVidas = new CDireccion(0x0045A3F0, '4', "Lives", FALSE);
  pVidas->SetCongelado(TRUE);
  // Only the first byte is given and the rest of the array is zeroed, so the four bytes 64 00 00
  // 00 read as a little-endian integer make the 100 expected in LastState.
  BYTE* pValor = new BYTE[kTamanoBuffer]{100};
  pVidas->SetValorCongelado(pValor);
  lista.AddTail(pVidas);
  auto* pNombre = new CDireccion(0, kTipoTexto16, "Name", FALSE);
  pNombre->SetForma({"game.exe", 0x1A2B8, {0x10, 0x24}});
  // Twenty bytes of UTF-16 are written as a Length of 10, since the file counts characters.
  pNombre->SetLargo(20);
  lista.AddTail(pNombre);
  auto* pBytes = new CDireccion(0x10, kTipoBytes, "Code", FALSE);
  pBytes->SetLargo(3);
  pBytes->SetCongelado(TRUE);
  pBytes->SetValorCongelado(new BYTE[3]{0x4D, 0x5A, 0x00});
  lista.AddTail(pBytes);
  // Only the two frozen rows carry a LastState element. Offsets come out reversed, 24 before 10,
  // and the module name is quoted while plain addresses are padded to eight digits without quotes.
  const char kEsperado[] = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable>
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Lives"</Description>
      <LastState Value="100" Activated="1"/>
      <VariableType>4 Bytes</VariableType>
      <Address>0045A3F0</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>1</ID>
      <Description>"Name"</Description>
      <VariableType>String</VariableType>
      <Length>10</Length>
      <Unicode>1</Unicode>
      <CodePage>0</CodePage>
      <ZeroTerminate>0</ZeroTerminate>
      <Address>"game.exe"+1A2B8</Address>
      <Offsets>
        <Offset>24</Offset>
        <Offset>10</Offset>
      </Offsets>
    </CheatEntry>
    <CheatEntry>
      <ID>2</ID>
      <Description>"Code"</Description>
      <LastState Value="4D 5A 00" Activated="1"/>
      <VariableType>Array of byte</VariableType>
      <ByteLength>3</ByteLength>
      <Address>00000010</Address>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";
  // Quotes in text may be written as &quot; or as they are, by the version of Qt.
  const auto Texto = [](const QByteArray& xml) {
    return QString::fromUtf8(xml)
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .toStdString();
  };
  EXPECT_EQ(Texto(EscribeTablaCt(lista)), kEsperado);
  // Read back, a frozen row comes unfrozen.
  CDirecciones leida;
  ASSERT_TRUE(LeeTablaCt(EscribeTablaCt(lista), leida, 10).Correcto());
  for (const CDireccion* p : leida) EXPECT_FALSE(p->GetCongelado());
  CDirecciones vacia;
  // An empty list still gives a complete document with an empty CheatEntries element.
  EXPECT_EQ(EscribeTablaCt(vacia).toStdString(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CheatTable>\n  <CheatEntries/>\n"
            "</CheatTable>\n");
}

class TablaCtFichero : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name in the path keep tests that run at the same time apart. The folder
    // is cleared before use as well as after, because an aborted run whose id is used again may
    // have left files behind.
    carpeta = std::filesystem::temp_directory_path() /
              ("ct_test_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(carpeta);
    std::filesystem::create_directories(carpeta);
  }
  void TearDown() override { std::filesystem::remove_all(carpeta); }
  std::filesystem::path carpeta;
};

// Rows the format cannot hold refuse the whole save, naming the first, and nothing is
// written.
TEST_F(TablaCtFichero, FilasQueNoCabenNoSeEscriben) {
  struct Caso {
    const char* pszNombre;
    char cTipo;
    int nLargo;
    BOOL bInvertir;
    std::string strDescripcion;
    bool bCabe;
  };
  // A single byte has no order to reverse, so that case fits while four reversed bytes do not.
  // Seven bytes are not a whole number of UTF-16 units. XML 1.0 excludes U+0001 and U+FFFF even
  // when escaped, but allows U+0081, which is why the C1 control passes.
  const Caso casos[] = {
      {"reversed", '4', 0, TRUE, "R", false},
      {"reversed byte", '1', 0, TRUE, "R", true},
      {"odd UTF-16", kTipoTexto16, 7, FALSE, "T", false},
      {"even UTF-16", kTipoTexto16, 8, FALSE, "T", true},
      {"control character", '4', 0, FALSE, "a\x01z", false},
      {"not UTF-8", '4', 0, FALSE, "caf\xE9", false},
      {"noncharacter", '4', 0, FALSE, "\xEF\xBF\xBF", false},
      {"C1 control", '4', 0, FALSE, "\xC2\x81", true},
      {"unknown type", 'q', 0, FALSE, "Q", false},
  };
  const std::string strRuta = (carpeta / "t.CT").string();
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pszNombre);
    CDirecciones lista;
    // A good row goes first so that the bad one has index 1. The index counts from 0 and the
    // message from 1, hence "Row 2" below.
    lista.AddTail(new CDireccion(0x1000, '4', "Fine", FALSE));
    auto* p = new CDireccion(0x2000, caso.cTipo, caso.strDescripcion, caso.bInvertir);
    if (caso.nLargo > 0) p->SetLargo(caso.nLargo);
    lista.AddTail(p);
    int nIndice = -1;
    EXPECT_EQ(PrimeraQueNoCabeCt(lista, nIndice), caso.bCabe ? nullptr : p);
    std::string strError;
    const ErrorCt e = GuardaTablaCt(strRuta, lista, strError);
    if (caso.bCabe) {
      EXPECT_EQ(e, ErrorCt::Ninguno) << strError;
      // The file has to go before the next case, or the check that a refused save leaves no file
      // would find this one.
      std::filesystem::remove(strRuta);
      continue;
    }
    EXPECT_EQ(nIndice, 1);
    EXPECT_EQ(e, ErrorCt::Fila);
    EXPECT_EQ(strError.rfind("Row 2 (", 0), 0u) << strError;
    EXPECT_FALSE(std::filesystem::exists(strRuta));
  }
}

TEST_F(TablaCtFichero, GuardaYCarga) {
  const std::string strRuta = (carpeta / "tabla.CT").string();
  { std::ofstream(strRuta) << "old contents"; }
  CDirecciones lista;
  LlenaTodas(lista);
  // Starts non-empty so that the check after the save proves that success clears it.
  std::string strError = "x";
  ASSERT_EQ(GuardaTablaCt(strRuta, lista, strError), ErrorCt::Ninguno) << strError;
  EXPECT_EQ(strError, "");
  // One entry in the folder means that the save replaced the old file and left no temporary file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta),
                          std::filesystem::directory_iterator()),
            1);
  CDirecciones leida;
  const ResultadoCt r = CargaTablaCt(strRuta, leida, 1000);
  ASSERT_TRUE(r.Correcto()) << r.m_strDetalle;
  EXPECT_EQ(r.m_nFilas, lista.GetCount());
  EXPECT_EQ(Filas(leida), Filas(lista));

  // Through a link, the file it names is replaced and keeps its mode.
  ASSERT_EQ(::chmod(strRuta.c_str(), 0640), 0);
  const std::string strEnlace = (carpeta / "enlace.ct").string();
  // The target is relative and is resolved from the link's own folder, so the save has to follow
  // the link properly rather than use its text as a path from the current directory.
  ASSERT_EQ(::symlink("tabla.CT", strEnlace.c_str()), 0);
  CDirecciones una;
  una.AddTail(new CDireccion(0x10, '1', "One", FALSE));
  ASSERT_EQ(GuardaTablaCt(strEnlace, una, strError), ErrorCt::Ninguno) << strError;
  struct stat st {};
  // lstat looks at the link itself, to show that it was not replaced by a regular file; stat on
  // the real path then shows that the new contents kept mode 0640.
  ASSERT_EQ(::lstat(strEnlace.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(strRuta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  CDirecciones otra;
  ASSERT_TRUE(CargaTablaCt(strRuta, otra, 10).Correcto());
  EXPECT_EQ(Filas(otra), std::vector<std::string>{"One | 11 | 00000010"});
}

// Bytes this process has read through system calls so far.
long long BytesLeidos() {
  // Each line of this file is a key and a number, so reading them in pairs is enough. The rchar
  // counter includes reads served from the page cache, so a cached file cannot hide a read.
  // Without the file or the key the result is -1.
  std::ifstream io("/proc/self/io");
  std::string strClave;
  long long n = -1;
  while (io >> strClave >> n)
    if (strClave == "rchar:") return n;
  return -1;
}

// Only regular files are read, without blocking; a file over 64 MiB is refused unread.
TEST_F(TablaCtFichero, CargaRechazaSinLeer) {
  CDirecciones lista;
  lista.AddTail(new CDireccion(0x1234, '4', "There before", FALSE));
  const std::string strFifo = (carpeta / "tubo.ct").string();
  // Nothing ever opens the other end of the pipe, so a plain blocking open would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  EXPECT_EQ(CargaTablaCt(strFifo, lista, 100).m_eError, ErrorCt::Apertura);
  EXPECT_EQ(CargaTablaCt((carpeta / "falta.ct").string(), lista, 100).m_eError, ErrorCt::Apertura);
  EXPECT_EQ(CargaTablaCt(carpeta.string(), lista, 100).m_eError, ErrorCt::Apertura);
  std::string strError;
  EXPECT_EQ(GuardaTablaCt(strFifo, lista, strError), ErrorCt::Apertura);

  const std::string strGrande = (carpeta / "grande.ct").string();
  {
    std::ofstream f(strGrande);
    // The file begins like a real table, so its size is the only ground for refusing it.
    f << "<CheatTable>";
  }
  std::filesystem::resize_file(strGrande, kMaxBytesCt + 1);  // sparse: nothing stored
  const long long nAntes = BytesLeidos();
  EXPECT_EQ(CargaTablaCt(strGrande, lista, 100).m_eError, ErrorCt::Grande);
  // The margin of 1 MiB leaves room for small reads, including those of the counter itself, yet is
  // far below the 64 MiB that reading the file would add.
  EXPECT_LT(BytesLeidos() - nAntes, 1 << 20);
  EXPECT_EQ(lista.GetCount(), 1);
}

// A .CT table that cannot be opened is reported as a .zm table is, in the same words.
TEST_F(TablaCtFichero, AperturaFallidaComoZm) {
  const std::string strFifo = (carpeta / "tubo2.ct").string();
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  struct Caso {
    std::string strRuta;
    const char* pszCola;  // after "Error opening file PATH"
  } casos[] = {
      {strFifo, "\nIt is not a regular file."},
      {carpeta.string(), "\nIt is not a regular file."},
      {(carpeta / "falta.ct").string(), ""},
  };
  // The message is checked twice: against the literal text, and against what the .zm loader says
  // for the same path, so that changing the wording in one loader alone fails here. A missing file
  // has no second line, unlike a pipe or a folder.
  for (const Caso& c : casos) {
    CDirecciones ct, zm;
    const ResultadoCt r = CargaTablaCt(c.strRuta, ct, 100);
    EXPECT_EQ(r.m_eError, ErrorCt::Apertura) << c.strRuta;
    EXPECT_EQ(r.m_strDetalle, "Error opening file " + c.strRuta + c.pszCola);
    EXPECT_EQ(r.m_strDetalle, CArchivoZm::CargaFichero(c.strRuta, zm).m_strMensaje);
  }
}

TEST(TablaCt, EsTablaPorSuExtension) {
  struct Caso {
    const char* pszRuta;
    bool bEs;
  };
  // Only the last extension counts, in any mix of case: game.ct.zm is not a .CT table, and neither
  // is a name that ends in "ct" without the dot.
  const Caso casos[] = {
      {"/home/u/game.CT", true}, {"game.ct", true},     {"a/b.Ct", true}, {"game.zm", false},
      {"gamect", false},         {"game.ct.zm", false}, {"", false},      {"game.cta", false}};
  for (const Caso& caso : casos) EXPECT_EQ(EsTablaCt(caso.pszRuta), caso.bEs) << caso.pszRuta;
}

}  // namespace
