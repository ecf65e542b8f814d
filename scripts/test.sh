#!/usr/bin/env bash
# Installs what is missing (the test oracles too), builds, and runs every test.
#  1. build/       g++, everything, every test (window tests offscreen)
#  2. build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer: the toolkit-free
#                  tests again, and the fuzz targets for a bounded time each
#  3. build-tsan/  clang with ThreadSanitizer: the conversion worker's and its stages' tests, the
#                  staged run's files against the one-thread run's among them, the video
#                  decoder's slice lanes, and the clip editor's model repainting and pressing its
#                  button while a run goes on
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
fixtures="$PWD/build/fixtures"
status=0

# Every option is given, not left to the cache: scripts/run.sh configures build/ without tests,
# and a tree without tests must not pass as a tree whose tests passed (--no-tests=error).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUONDREL_TESTS=ON -DQUONDREL_WITH_QT=ON -DQUONDREL_WITH_FFMPEG=ON \
      -DQUONDREL_SANITIZE=OFF -DQUONDREL_FUZZ=OFF \
      -DQUONDREL_FIXTURES_DIR="$fixtures" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error --timeout 900 || status=1

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUONDREL_TESTS=ON -DQUONDREL_WITH_QT=OFF -DQUONDREL_WITH_FFMPEG=ON -DQUONDREL_FUZZ=ON \
      -DQUONDREL_FIXTURES_DIR="$fixtures" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error --timeout 900 || status=1

CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUONDREL_TESTS=ON -DQUONDREL_WITH_QT=OFF -DQUONDREL_TSAN=ON \
      -DQUONDREL_SANITIZE=OFF -DQUONDREL_FUZZ=OFF -DQUONDREL_FIXTURES_DIR="$fixtures" >/dev/null
cmake --build build-tsan -j "$jobs" --target engine_worker_test engine_pipeline_test engine_stages_test \
  engine_prep_stage_test engine_slice_pool_test mpeg2_video_tests clip_editor_run_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure --no-tests=error --timeout 600 \
  -R '^(EngineWorker|EnginePipeline|EngineStages|EnginePrepStage|EngineSlicePool|SliceLanes|EditorModelRun)\.|/(PipelineOutput|PrepStageOutput)\.' || status=1

exit $status
