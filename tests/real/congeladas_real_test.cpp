// Frozen values written into the practice target while it unmaps or protects the memory
// under them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "model/direccion.h"
#include "practica.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "table/tabla.h"

namespace {

class CongeladasReales : public ::testing::Test {
 protected:
  CongeladasReales() : practica({"--zeros", "1"}) {}

  // A frozen record at dw holding the given bytes (their count is the type's size).
  CDireccion* Congela(DWORD dw, char cTipo, const std::vector<BYTE>& valor) {
    auto* p = new CDireccion(dw, cTipo, "congelada", 0);
    auto* pValor = new BYTE[valor.size()];
    std::memcpy(pValor, valor.data(), valor.size());
    p->SetValorCongelado(pValor);
    p->SetCongelado(1);
    lista.AddTail(p);
    return p;
  }
  std::vector<BYTE> Bytes(DWORD dw, std::size_t n) {
    std::vector<BYTE> bytes(n, 0xEE);
    auto proceso = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid());
    if (!proceso || !proceso->ReadProcessMemory(dw, bytes.data(), n)) return {};
    return bytes;
  }

  CPractica practica;
  CDirecciones lista;
};

// A value that runs into a page the target unmapped is written whole or not at all, by the
// freeze tick and by a single write alike; once the page is back it is written whole.
TEST_F(CongeladasReales, ValorQueCruzaAUnaPaginaQuitadaNoSeEscribeAMedias) {
  const DWORD dw = practica.GetRegion("rw").dwBase + 0xFFE;
  CDireccion* pDireccion = Congela(dw, '4', {0x34, 0x12, 0xCD, 0xAB});
  ASSERT_EQ(practica.Orden("unmap ro"), "ro unmapped");

  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), 0);
  EXPECT_EQ(Bytes(dw, 2), (std::vector<BYTE>{0, 0}));
  pDireccion->EscribeValorCongelado(practica.Pid());
  EXPECT_EQ(Bytes(dw, 2), (std::vector<BYTE>{0, 0}));

  ASSERT_EQ(practica.Orden("map ro"), "ro mapped");
  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), 1);
  EXPECT_EQ(Bytes(dw, 4), (std::vector<BYTE>{0x34, 0x12, 0xCD, 0xAB}));
}

// A page the target made inaccessible is not written; a read-only page still is, and stays
// read-only.
TEST_F(CongeladasReales, PaginaSinAccesoNoSeEscribeLaDeSoloLecturaSi) {
  const DWORD dw = practica.Var("i4").dwDireccion;
  CDireccion* pDireccion = Congela(dw, '4', {0x09, 0x03, 0x00, 0x00});  // 777
  ASSERT_EQ(practica.Orden("protect rw none"), "rw none");
  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), 0);
  pDireccion->EscribeValorCongelado(practica.Pid());
  ASSERT_EQ(practica.Orden("protect rw rw"), "rw rw");
  EXPECT_EQ(practica.Get("i4"), "123456789");

  ASSERT_EQ(practica.Orden("protect rw r"), "rw r");
  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), 1);
  auto proceso = ServiciosLinux().OpenProcess(PROCESS_ALL_ACCESS, 0, practica.Pid());
  ASSERT_TRUE(proceso);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(proceso->VirtualQueryEx(dw, &info), sizeof info);
  EXPECT_EQ(info.Protect, PAGE_READONLY);
  EXPECT_EQ(practica.Get("i4"), "777");
}

// Many frozen rows whose memory the target unmapped cost a tick a few system calls, not one
// per row; they are written again by themselves once the memory is mapped again.
TEST_F(CongeladasReales, FilasSinMemoriaSeSaltanHastaQueVuelve) {
  const CPractica::Region& ceros = practica.GetRegion("zeros");
  constexpr int kFilas = 10000;
  std::vector<CDireccion*> registros;
  for (int i = 0; i < kFilas; ++i) {
    const DWORD dwValor = static_cast<DWORD>(i) + 1;
    BYTE valor[4];
    std::memcpy(valor, &dwValor, 4);
    registros.push_back(Congela(ceros.dwBase + 100 * static_cast<DWORD>(i), '4',
                                std::vector<BYTE>(valor, valor + 4)));
  }
  ASSERT_EQ(EscribeCongeladasLote(practica.Pid(), lista), kFilas);

  ASSERT_EQ(practica.Orden("unmap zeros"), "zeros unmapped");
  const std::uint64_t nAntes = CServiciosLinux::LlamadasDeMemoria();
  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), 0);
  std::vector<std::string> textos;
  EXPECT_TRUE(LeeTextosValores(practica.Pid(), registros, textos));
  EXPECT_EQ(textos.front(), "");
  EXPECT_EQ(textos.back(), "");
  EXPECT_LE(CServiciosLinux::LlamadasDeMemoria() - nAntes, 8u);

  ASSERT_EQ(practica.Orden("map zeros"), "zeros mapped");
  EXPECT_EQ(Bytes(ceros.dwBase, 4), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(EscribeCongeladasLote(practica.Pid(), lista), kFilas);
  EXPECT_EQ(Bytes(ceros.dwBase + 100 * (kFilas - 1), 4), (std::vector<BYTE>{0x10, 0x27, 0, 0}));
}

}  // namespace
