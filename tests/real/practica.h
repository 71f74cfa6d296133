#pragma once

// Runs the practice target as a child with pipes on its standard input and output, reads
// what it prints on start and talks to it line by line. The child is always killed and
// reaped when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/types.h"

#ifndef ZELMORIN_PRACTICE
#error "ZELMORIN_PRACTICE must name the practice target"
#endif

extern char** environ;

class CPractica {
 public:
  // dwDireccion and dwBase are 0 where the address does not fit 32 bits: use the wide ones.
  struct Variable {
    DWORD dwDireccion = 0;
    std::uint64_t qwDireccion = 0;
    char cTipo = 0;
    bool bInvertida = false;
    bool bSoloLectura = false;
  };
  struct Region {
    DWORD dwBase = 0;
    DWORD dwTamano = 0;
    std::uint64_t qwBase = 0;
  };
  // A pointer in the target's static data; the value lies qwDesplazamiento bytes past what
  // it points at.
  struct Puntero {
    std::uint64_t qwDireccion = 0;
    std::uint64_t qwDesplazamiento = 0;
  };
  // A chain of heap objects that leads to a value: the pointer at the executable's base
  // plus qwBase, then one pointer read per offset but the last, each offset added.
  struct Cadena {
    std::uint64_t qwBase = 0;
    std::vector<std::int64_t> saltos;
  };

  // Starts the target with extra arguments (e.g. {"--big", "64"}); throws when it does
  // not come up.
  explicit CPractica(const std::vector<std::string>& argumentos = {})
      : CPractica(ZELMORIN_PRACTICE, argumentos) {}
  // The same from another copy of the program.
  CPractica(const std::string& strPrograma, const std::vector<std::string>& argumentos) {
    ::signal(SIGPIPE, SIG_IGN);  // a target that died must not take the test with it
    int entrada[2], salida[2];
    if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(salida, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], 1);
    std::vector<std::string> todos{strPrograma};
    todos.insert(todos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& a : todos) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r =
        ::posix_spawn(&m_pid, strPrograma.c_str(), &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(entrada[0]);
    ::close(salida[1]);
    m_fdEntrada = entrada[1];
    m_fdSalida = salida[0];
    if (r != 0) {
      m_pid = 0;
      ::close(m_fdEntrada);
      ::close(m_fdSalida);
      throw std::runtime_error("cannot start " + strPrograma);
    }
    try {
      LeeCabecera();
    } catch (...) {
      Termina();
      ::close(m_fdEntrada);
      ::close(m_fdSalida);
      throw;
    }
  }

  ~CPractica() {
    Termina();
    if (m_fdEntrada >= 0) ::close(m_fdEntrada);
    if (m_fdSalida >= 0) ::close(m_fdSalida);
  }
  CPractica(const CPractica&) = delete;
  CPractica& operator=(const CPractica&) = delete;

  DWORD Pid() const { return m_dwPid; }
  const Variable& Var(const std::string& nombre) const { return m_Variables.at(nombre); }
  const std::map<std::string, Variable>& Variables() const { return m_Variables; }
  const Region& GetRegion(const std::string& nombre) const { return m_Regiones.at(nombre); }
  bool TieneRegion(const std::string& nombre) const { return m_Regiones.count(nombre) != 0; }
  // The pointer that leads to a value (by the value's name).
  const Puntero& GetPuntero(const std::string& nombre) const { return m_Punteros.at(nombre); }
  // The chain that leads to a value (by the value's name).
  const Cadena& GetCadena(const std::string& nombre) const { return m_Cadenas.at(nombre); }
  // A text or bytes value of the target (its "longvar" line) and its bytes as they lie.
  struct Larga {
    std::uint64_t qwDireccion = 0;
    char cTipo = 0;
    std::size_t nLargo = 0;
  };
  const Larga& GetLarga(const std::string& nombre) const { return m_Largas.at(nombre); }
  std::vector<BYTE> RawL(const std::string& nombre) {
    std::istringstream in(Valor(Orden("rawl " + nombre), nombre));
    std::vector<BYTE> bytes;
    std::string hex;
    while (in >> hex) bytes.push_back(static_cast<BYTE>(std::stoul(hex, nullptr, 16)));
    return bytes;
  }
  // The executable: its file name and the lowest address of its mappings.
  const std::string& NombreModulo() const { return m_strModulo; }
  std::uint64_t BaseModulo() const { return m_qwBaseModulo; }

  // Sends one command and returns the answer line ("" when the target is gone or silent).
  std::string Orden(const std::string& orden) {
    const std::string linea = orden + "\n";
    if (::write(m_fdEntrada, linea.data(), linea.size()) != static_cast<ssize_t>(linea.size()))
      return {};
    return LeeLinea();
  }
  // The value text that the target gives for a name ("" on error).
  std::string Get(const std::string& nombre) { return Valor(Orden("get " + nombre), nombre); }
  std::string Set(const std::string& nombre, const std::string& valor) {
    return Valor(Orden("set " + nombre + " " + valor), nombre);
  }
  // The bytes of a value as they lie in the target's memory.
  std::vector<BYTE> Raw(const std::string& nombre) {
    std::istringstream in(Valor(Orden("raw " + nombre), nombre));
    std::vector<BYTE> bytes;
    std::string hex;
    while (in >> hex) bytes.push_back(static_cast<BYTE>(std::stoul(hex, nullptr, 16)));
    return bytes;
  }

  // The game hurts the hero ("hit N"): its "vida" goes down by n; returns the new value.
  std::string Golpea(int n) { return Valor(Orden("hit " + std::to_string(n)), "vida"); }

  // Kills the target and reaps it now.
  void Termina() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
  }
  // Kills the target but leaves it unreaped (a zombie) until Termina.
  void Mata() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    siginfo_t info;
    ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
  }

 private:
  void LeeCabecera() {
    for (;;) {
      const std::string linea = LeeLinea();
      if (linea.empty()) throw std::runtime_error("practice target did not start");
      if (linea == "ready") break;
      std::istringstream in(linea);
      std::string clave, nombre;
      in >> clave >> nombre;
      if (clave == "pid") {
        m_dwPid = static_cast<DWORD>(std::stoul(nombre));
      } else if (clave == "var") {
        Variable v;
        std::string direccion, tipo, marca;
        in >> direccion >> tipo;
        v.qwDireccion = std::stoull(direccion, nullptr, 16);
        v.dwDireccion = Estrecha(v.qwDireccion);
        v.cTipo = tipo[0];
        while (in >> marca) {
          v.bInvertida |= marca == "reversed";
          v.bSoloLectura |= marca == "readonly";
        }
        m_Variables[nombre] = v;
      } else if (clave == "region") {
        std::string base, tamano;
        in >> base >> tamano;
        const std::uint64_t qwBase = std::stoull(base, nullptr, 16);
        m_Regiones[nombre] = {Estrecha(qwBase), static_cast<DWORD>(std::stoul(tamano, nullptr, 16)),
                              qwBase};
      } else if (clave == "pointer") {
        std::string direccion, desplazamiento;
        in >> direccion >> desplazamiento;
        m_Punteros[nombre] = {std::stoull(direccion, nullptr, 16),
                              std::stoull(desplazamiento, nullptr, 16)};
      } else if (clave == "longvar") {
        std::string direccion, tipo, largo;
        in >> direccion >> tipo >> largo;
        m_Largas[nombre] = {std::stoull(direccion, nullptr, 16), tipo[0], std::stoul(largo)};
      } else if (clave == "module") {
        std::string base;
        in >> base;
        m_strModulo = nombre;
        m_qwBaseModulo = std::stoull(base, nullptr, 16);
      } else if (clave == "chain") {
        Cadena cadena;
        std::string base, salto;
        in >> base;
        cadena.qwBase = std::stoull(base, nullptr, 16);
        while (in >> salto) cadena.saltos.push_back(std::stoll(salto, nullptr, 16));
        m_Cadenas[nombre] = cadena;
      }
    }
  }

  static DWORD Estrecha(std::uint64_t qw) { return qw >> 32 ? 0 : static_cast<DWORD>(qw); }

  static std::string Valor(const std::string& respuesta, const std::string& nombre) {
    if (respuesta.compare(0, nombre.size() + 1, nombre + " ") != 0) return {};
    return respuesta.substr(nombre.size() + 1);
  }

  // One line without its end, waiting at most 10 s; "" at the end or on timeout.
  std::string LeeLinea() {
    for (;;) {
      const auto nFin = m_strPendiente.find('\n');
      if (nFin != std::string::npos) {
        std::string linea = m_strPendiente.substr(0, nFin);
        m_strPendiente.erase(0, nFin + 1);
        return linea;
      }
      pollfd p{m_fdSalida, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return {};
      char buf[4096];
      const ssize_t n = ::read(m_fdSalida, buf, sizeof buf);
      if (n <= 0) return {};
      m_strPendiente.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t m_pid = 0;
  DWORD m_dwPid = 0;
  int m_fdEntrada = -1;
  int m_fdSalida = -1;
  std::string m_strPendiente;
  std::map<std::string, Variable> m_Variables;
  std::map<std::string, Region> m_Regiones;
  std::map<std::string, Puntero> m_Punteros;
  std::map<std::string, Cadena> m_Cadenas;
  std::map<std::string, Larga> m_Largas;
  std::string m_strModulo;
  std::uint64_t m_qwBaseModulo = 0;
};
