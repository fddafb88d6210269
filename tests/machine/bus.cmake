# The bus is tested against recording stand-ins for its neighbours: the link
# redirects its calls into the PPU, APU and CPU NMI input to the test's own
# functions.
tobrin_test(test_bus SOURCES test_bus.cpp LIBS tobrin_machine)
set(bus_wrapped
  _Z18cyc_ppu_half_dot_av _Z18cyc_ppu_half_dot_bv _Z18cyc_ppu_fast_cyclej _Z21cyc_ppu_read_registert
  _Z12cyc_apu_tickv _Z23cyc_apu_update_irq_linev _Z19cyc_apu_read_statusv _Z16cyc_apu_read_padi
  _Z19cyc_apu_dma_pendingv _Z17cyc_apu_dma_cyclev _Z22cyc_apu_oam_dma_activev
  _Z20cyc_cpu_set_nmi_lineh)
foreach(sym IN LISTS bus_wrapped)
  target_link_options(test_bus PRIVATE -Wl,--wrap=${sym})
endforeach()

