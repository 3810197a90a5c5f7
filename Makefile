# Wrapper around CMake for the everyday commands.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=ON turns every warning into an error (CI builds so).
WERROR ?= OFF
CONFIGURE = cmake -S . -DQUORVEX_WERROR=$(WERROR)

.PHONY: all build test test-sanitize test-tsan windows test-windows fuzz bench demo package clean

all: build

# The Debian packages of a purpose, installed when missing (tools/debian-packages.txt).
NEED = tools/need-packages.sh

build:
	$(CONFIGURE) -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

test:
	@$(NEED) demo test
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(CONFIGURE) -B $(BUILD)-sanitize -DQUORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS) -- --no-print-directory
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The process tests, which convert on several threads, with ThreadSanitizer.
test-tsan:
	$(CONFIGURE) -B $(BUILD)-tsan -DQUORVEX_TSAN=ON >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS) -- --no-print-directory
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^Cli\.'

# The Windows console program, cross-compiled with MinGW-w64, with netCDF-C
# built once from Debian's source package into $(BUILD)-windows/netcdf.
windows:
	cmake/build-netcdf-mingw.sh $(BUILD)-windows/netcdf $(JOBS)
	$(CONFIGURE) -B $(BUILD)-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DQUORVEX_NETCDF_ROOT=$(CURDIR)/$(BUILD)-windows/netcdf/install >/dev/null
	cmake --build $(BUILD)-windows -j $(JOBS) --target quorvex -- --no-print-directory

# The Windows program under Wine must write what the Linux program writes.
test-windows: build windows
	tests/wine_check.sh $(BUILD)-windows/quorvex.exe $(BUILD)/quorvex samples

# Short libFuzzer runs of every harness, each from its seeds in fuzz/seeds
# (reports of each version, BATHY texts, compact reports, -a files, runs of
# reports), after the saved
# reproducers of fuzz/regressions are replayed; then the report harness
# again with inputs up to the longest report there is (FUZZ_LONG_BYTES),
# from long reports written at run time (fuzz_make_seeds --long).
FUZZ_SECONDS ?= 20
# site: -a files; run_netcdf: the run's netCDF file; decisions: the
# decisions file of the review loop.
FUZZ_HARNESSES = report_v1 report_v2 report_v3 report bathy compact site run_netcdf decisions
FUZZ_LONG_BYTES = 214341
# One run: harness $h, corpus and logs named $name, seeds from $seeds,
# more options in $more.
FUZZ_RUN = $(BUILD)-fuzz/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 $$more \
	    -artifact_prefix=$(BUILD)-fuzz/fuzz_$$name- $(BUILD)-fuzz/corpus/$$name $$seeds 2>$(BUILD)-fuzz/fuzz_$$name.log \
	    || { tail -40 $(BUILD)-fuzz/fuzz_$$name.log; exit 1; }; \
	  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' $(BUILD)-fuzz/fuzz_$$name.log
fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DQUORVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) -- --no-print-directory
	fuzz/replay.sh $(BUILD)-fuzz/fuzz
	@set -e; for h in $(FUZZ_HARNESSES); do \
	  name=$$h; more=; seeds=fuzz/seeds/$$h; [ -d $$seeds ] || seeds=samples; \
	  mkdir -p $(BUILD)-fuzz/corpus/$$h; \
	  echo "fuzz_$$h: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_RUN); \
	done
	@set -e; h=report; name=report_long; more=-max_len=$(FUZZ_LONG_BYTES); seeds=$(BUILD)-fuzz/seeds-long; \
	  $(BUILD)-fuzz/fuzz/fuzz_make_seeds --long $$seeds; \
	  mkdir -p $(BUILD)-fuzz/corpus/$$name; \
	  echo "fuzz_$$h, inputs up to $(FUZZ_LONG_BYTES) bytes: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_RUN)

# Speed: synthetic full-resolution reports; the in-memory work per report
# (plain, with BUFR, with plots), then the end-to-end conversion with one
# thread and with all cores, with -b and -p, next to the I/O floor measured
# in the same run. About two minutes on two cores.
BENCH_REPORTS ?= 10000
BENCH_SECONDS ?= 0.3
bench:
	$(CONFIGURE) -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD)-release -j $(JOBS) -- --no-print-directory
	@if [ "$$(ls $(BUILD)-release/bench-data 2>/dev/null | grep -c '\.bin$$')" != "$(BENCH_REPORTS)" ]; then \
	  rm -rf $(BUILD)-release/bench-data && mkdir -p $(BUILD)-release/bench-data && \
	  echo "writing $(BENCH_REPORTS) reports" && $(BUILD)-release/mkreport bulk $(BUILD)-release/bench-data $(BENCH_REPORTS); fi
	$(BUILD)-release/bench_convert $(BUILD)-release/bench-data --benchmark_min_time=$(BENCH_SECONDS)
	$(BUILD)-release/bench_e2e $(BUILD)-release/quorvex $(BUILD)-release/bench-data

# Builds the program and the tools the demo uses (not the tests), converts
# a copy of the bundled sample reports with BUFR messages, plots, netCDF
# files and the netCDF file of all drops, and shows what was written. The real-time sample is converted with
# -r; its report, without the real-time header, also joins the others, so
# that one page shows every sample drop.
DEMO = $(BUILD)/demo
demo:
	@$(NEED) demo
	@$(CONFIGURE) -B $(BUILD) >/dev/null
	@echo "== Building the program and its tools (the build's lines in $(BUILD)/demo-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target quorvex bufrinfo quorvex-ncinfo -- --no-print-directory >$(BUILD)/demo-build.log 2>&1 \
	  || { cat $(BUILD)/demo-build.log; exit 1; }
	@rm -rf $(DEMO) && mkdir -p $(DEMO)/realtime
	@cp samples/*.bin $(DEMO)/
	@cp samples/*.in $(DEMO)/realtime/
	@for f in samples/*.in; do tail -c +138 "$$f" >$(DEMO)/$$(basename "$${f%.in}").bin; done
	@echo "== Converting the binary reports: quorvex -b -p -n -N -d $(DEMO)"
	@$(BUILD)/quorvex -b -p -n -N -d $(DEMO)
	@echo "== Converting the real-time files: quorvex -r -b -n -d $(DEMO)/realtime"
	@$(BUILD)/quorvex -r -b -n -d $(DEMO)/realtime
	@first=$$(find $(DEMO) -maxdepth 1 -name '*.ndc' | sort | head -1); \
	  echo "== NODC files: $$(find $(DEMO) -name '*.ndc' | wc -l); the first lines of $$first:"; \
	  head -n 12 "$$first" | tr -d '\r' | sed 's/^/  /'; echo "  ..."
	@echo "== BUFR messages (name, size, levels):"
	@$(BUILD)/bufrinfo $$(find $(DEMO) -name '*.bufr' | sort) | sed 's/^/  /'
	@echo "== netCDF files (name, size, levels; the file of all drops last):"
	@$(BUILD)/quorvex-ncinfo $$(find $(DEMO) -name '*.nc' ! -name quorvex-drops.nc | sort) $(DEMO)/quorvex-drops.nc | sed 's/^/  /'
	@echo "== Plots: $$(find $(DEMO) -name '*.svg' | wc -l) SVG files beside the NODC files"
	@echo "== The page of all sample drops: $(DEMO)/quorvex-drops.html"
	@echo "== Its table for spreadsheets and scripts: $(DEMO)/quorvex-drops.csv"

# The Debian package of a Release build and the zip file of the Windows build,
# with the time of the last commit on every file: the same commit gives the
# same bytes.
package: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
package:
	$(CONFIGURE) -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD)-release -j $(JOBS) --target quorvex -- --no-print-directory
	cd $(BUILD)-release && cpack -G DEB -B $(CURDIR)/$(BUILD)-packages
	$(MAKE) --no-print-directory windows
	cd $(BUILD)-windows && cpack -G ZIP -B $(CURDIR)/$(BUILD)-packages
	@ls -l $(BUILD)-packages/*.deb $(BUILD)-packages/*.zip

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-windows $(BUILD)-fuzz $(BUILD)-release $(BUILD)-packages
