# Sourced by scripts/run.sh and scripts/test.sh: how both configure a build, so that the build
# folder one of them made serves the other, and what either compiled the other finds in the
# compiler cache (ccache, which scripts/setup.sh installs).
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
launcher_args=()
if command -v ccache >/dev/null; then
  launcher_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
