# The vSphere simulator harness: a Go program around the govmomi simulator library from
# Debian, built in GOPATH mode with everything it writes kept in the build tree, at
# tests/sim/vc2influx-sim. Included by tests/sim for the tests and by the top level for the
# demo alone (VC2INFLUX_SIMULATOR without the tests).
set(sim_harness_dir ${PROJECT_SOURCE_DIR}/tests/sim/harness)
set(sim_binary_dir ${PROJECT_BINARY_DIR}/tests/sim)
find_program(VC2INFLUX_GO go REQUIRED)
set(VC2INFLUX_GOCODE /usr/share/gocode CACHE PATH "GOPATH entry holding the govmomi sources")
set(VC2INFLUX_SIM_BINARY ${sim_binary_dir}/vc2influx-sim
    CACHE INTERNAL "vSphere simulator used by the tests")

file(GLOB sim_go_sources CONFIGURE_DEPENDS ${sim_harness_dir}/*.go)
list(FILTER sim_go_sources EXCLUDE REGEX "_test\\.go$")
set(sim_go_root ${sim_binary_dir}/go)
set(sim_go_env ${CMAKE_COMMAND} -E env GO111MODULE=off
    GOPATH=${sim_go_root}/path:${VC2INFLUX_GOCODE} GOCACHE=${sim_go_root}/cache
    GOTMPDIR=${sim_go_root}/tmp GOFLAGS= GOENV=off GOPROXY=off CGO_ENABLED=0)
add_custom_command(
  OUTPUT ${VC2INFLUX_SIM_BINARY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sim_go_root}/path ${sim_go_root}/cache
          ${sim_go_root}/tmp
  COMMAND ${sim_go_env} ${VC2INFLUX_GO} build -o ${VC2INFLUX_SIM_BINARY} .
  WORKING_DIRECTORY ${sim_harness_dir}
  DEPENDS ${sim_go_sources}
  COMMENT "Building vc2influx-sim"
  VERBATIM)
add_custom_target(vc2influx_sim ALL DEPENDS ${VC2INFLUX_SIM_BINARY})
