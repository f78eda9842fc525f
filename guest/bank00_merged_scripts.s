; Bank 0, merged block: the object-script interpreter and the per-slot script step. The step (29B7-2B25)
; counts both wait counters of a slot down and reads each script whose counter runs out until a frame record,
; a wait (ECh) or an end; every other byte E0h-FFh is a command. The per-script entries (278D for script A,
; 286F for script B) run the commands that work on the stream's own return word and loop levels (E3-E7, FD,
; FE) and hand the rest to the common commands (2447-2707); the pointer load (2784) sets script_pointer from
; a word operand. Every command leaves where reading goes on in script_pointer.
; While a script is read: BC = slot (B = 0), the script's bank mapped (A: 04h/0Ch, B: 08h/09h by
; level_data_set), script_command = the byte being executed, script_pointer = its address p.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_MERGED_SCRIPTS (ABS)

	.org 0x2447
; func_2447: run_common_command. In: A = code, HL = p + 1, BC = slot. One command of those both scripts read
; the same way. Out: script_pointer = where reading goes on (unchanged for FFh, which nothing matches);
; script_command = FFh after E0h or when a call-out set it; BC = slot; the script's bank mapped; A, DE, HL
; and the flags not defined.
func_2447::
	cp	#0xe0
	jp	z,cmd_free
	cp	#0xe1
	jp	z,load_script_pointer	; E1 w: jump
	cp	#0xe2
	jp	z,cmd_jump_relative
	cp	#0xe8
	jp	z,cmd_call_out
	cp	#0xe9
	jp	z,cmd_call_out_arg
	cp	#0xea
	jp	z,cmd_branch_equal
	cp	#0xeb
	jp	z,cmd_branch_table
	cp	#0xed
	jp	z,cmd_sleep
	cp	#0xee
	jp	z,cmd_handler
	cp	#0xef
	jp	z,cmd_handler_off
	cp	#0xf0
	jp	z,cmd_place
	cp	#0xf1
	jp	z,cmd_move
	cp	#0xf2
	jp	z,cmd_to_map
	cp	#0xf3
	jp	z,cmd_to_screen
	cp	#0xf4
	jp	z,cmd_store
	cp	#0xf5
	jp	z,cmd_increment
	cp	#0xf6
	jp	z,cmd_decrement
	cp	#0xf7
	jp	z,cmd_branch_all_set
	cp	#0xf8
	jp	z,cmd_branch_not_all_set
	cp	#0xf9
	jp	z,cmd_and_or
	cp	#0xfa
	jp	z,cmd_random_branch
	cp	#0xfb
	jp	z,cmd_random_table
	cp	#0xfc
	jp	z,cmd_child
	ret				; FFh: halt; script_command is FFh already

; E0: free the slot; reading of the slot stops, the pointer is not stored.
cmd_free:
	ld	hl,#obj_state
	add	hl,bc
	ld	(hl),#0
	ld	a,#0xff
	ld	(script_command),a
	jp	release_slot_tail

; E2 d: relative jump to p + 1 + d, d signed.
cmd_jump_relative:
	ld	e,(hl)
	ld	a,e
	rla
	sbc	a,a
	ld	d,a			; DE = d sign-extended
	add	hl,de
	jp	set_pointer_hl

; E8 w: call-out to w with A = the low byte of w, DE = w; on at p + 3.
cmd_call_out:
	push	hl
	inc	hl
	inc	hl
	call	set_pointer_hl
	pop	hl
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	d,h
	ld	e,l
	jr	call_out

; E9 w n: call-out to w with A = E = n, D = the high byte of w; on at p + 4.
cmd_call_out_arg:
	push	hl
	inc	hl
	inc	hl
	ld	e,(hl)			; n
	inc	hl
	call	set_pointer_hl
	pop	hl
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	d,h
; The call-out itself, HL = the routine, E = its A: the script's bank kept in script_call_bank and on the
; stack while bank 1 is mapped, the routine called through the computed-call trampoline with BC = slot,
; then the script's bank mapped again. The routine keeps BC; one that reads more operands maps
; script_call_bank and moves script_pointer, one that ends the slot's reading sets script_command = FFh.
call_out:
	ld	a,(rom_bank_shadow)
	ld	(script_call_bank),a
	push	af
	MAP_BANK 1
	ld	a,e
	call	call_hl
	pop	af
	RESTORE_BANK
	ret

; EA w v t: to t when the byte at w is v, else on at p + 6.
cmd_branch_equal:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	cp	(hl)
	inc	hl			; p + 4: the target
	jp	z,load_script_pointer
	inc	hl
	inc	hl
	jp	set_pointer_hl

; EB w table: to the word at p + 3 + 2 x (the byte at w), the doubling in 8 bits.
cmd_branch_table:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	jp	load_script_pointer

; ED f: sleep, obj_state = f + 1 (8-bit: FEh holds the slot for good, FFh frees it); on at p + 2.
cmd_sleep:
	ld	a,(hl+)
	inc	a
	ld	d,h
	ld	e,l
	ld	hl,#obj_state
	add	hl,bc
	ld	(hl),a
	jp	set_pointer_de

; EE w w: obj_handler and its parameter obj_aux_word_b; on at p + 5.
cmd_handler:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	push	hl
	ld	hl,#obj_handler
	call	store_slot_word
	pop	hl
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	call	set_pointer_hl
	ld	hl,#obj_aux_word_b
	jp	store_slot_word

; EF: no handler; on at p + 1. The word store clears obj_handler and returns.
cmd_handler_off:
	call	set_pointer_hl
	ld	hl,#obj_handler
	xor	a
	jp	store_slot_word_a

; F0 x y: obj_map_x = (00, x, 00), obj_map_y = (00, y, 00); on at p + 3.
cmd_place:
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl+)
	ld	e,a
	call	set_pointer_hl
	ld	hl,#obj_map_x
	call	place_record
	ld	d,e
	ld	hl,#obj_map_y
place_record:
	add	hl,bc
	add	hl,bc
	add	hl,bc
	xor	a
	ld	(hl+),a
	ld	(hl),d
	inc	hl
	ld	(hl),a
	ret

; F1 dx dy: dx and dy, signed, added to the 16-bit pixel coordinates; fractions kept; on at p + 3.
cmd_move:
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl+)
	ld	e,a
	call	set_pointer_hl
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	call	add_signed_offset
	ld	d,e
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
; The 16-bit word at HL (low byte first) += D sign-extended. Out: A, F changed; HL at the high byte.
add_signed_offset::
	ld	a,(hl)
	add	a,d
	ld	(hl+),a
	ld	a,#0
	bit	7,d			; BIT keeps the carry of the low byte
	jr	z,offset_high
	ld	a,#0xff
offset_high:
	adc	a,(hl)
	ld	(hl),a
	ret

; F2: to map coordinates: obj_flags_a bit 0 set; each pixel coordinate = the view's edge in map pixels,
; ((view_origin - 1) AND FFh) x 16 OR (scroll AND 0Fh), + the old byte 1; on at p + 1.
cmd_to_map:
	call	set_pointer_hl
	ld	hl,#obj_flags_a
	add	hl,bc
	set	OBJ_A_MAP_COORDS_BIT,(hl)
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(view_origin)
	ld	d,a
	ld	a,(scroll_x)
	ld	e,a
	call	view_edge_plus_byte
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(view_origin+1)
	ld	d,a
	ld	a,(scroll_y)
	ld	e,a
; Bytes 1-2 of a record (HL at byte 1) = 16 x (D - 1) OR (E AND 0Fh) + byte 1, 16 bits.
view_edge_plus_byte:
	push	hl
	ld	a,d
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,e
	and	#0x0f
	or	l
	ld	l,a
	pop	de
	ld	a,(de)
	add	a,l
	ld	(de),a
	inc	de
	ld	a,h
	adc	a,#0
	ld	(de),a
	ret

; F3: to screen coordinates: obj_flags_a bit 0 cleared; byte 1 of obj_map_x = obj_x, of obj_map_y = obj_y
; (bytes 0 and 2 kept); on at p + 1.
cmd_to_screen:
	call	set_pointer_hl
	ld	hl,#obj_flags_a
	add	hl,bc
	res	OBJ_A_MAP_COORDS_BIT,(hl)
	ld	hl,#obj_x
	add	hl,bc
	ld	d,(hl)
	ld	hl,#obj_y
	add	hl,bc
	ld	e,(hl)
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	(hl),d
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	ret

; F4 w v: the byte at w = v; on at p + 4.
cmd_store:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(hl+)
	ld	(de),a
	jp	set_pointer_hl

; F5 w: the byte at w + 1; on at p + 3.
cmd_increment:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	inc	a
	ld	(de),a
	jp	set_pointer_hl

; F6 w: the byte at w - 1; on at p + 3.
cmd_decrement:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	dec	a
	ld	(de),a
	jp	set_pointer_hl

; F7 w m t: to t when every bit of m is set in the byte at w, else on at p + 6.
cmd_branch_all_set:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	and	(hl)
	cp	(hl)
	inc	hl
	jp	z,load_script_pointer
	inc	hl
	inc	hl
	jp	set_pointer_hl

; F8 w m t: to t when some bit of m is clear in the byte at w, else on at p + 6.
cmd_branch_not_all_set:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	and	(hl)
	cp	(hl)
	inc	hl
	jp	nz,load_script_pointer
	inc	hl
	inc	hl
	jp	set_pointer_hl

; F9 w a o: the byte at w = (byte AND a) OR o; on at p + 5.
cmd_and_or:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(de)
	and	(hl)
	inc	hl
	or	(hl)
	inc	hl
	ld	(de),a
	jp	set_pointer_hl

; FA n t: to t when a random byte is below n (00h never, FFh unless the byte is FFh), else on at p + 4.
cmd_random_branch:
	call	random_byte		; keeps BC, DE, HL
	cp	(hl)
	inc	hl
	jp	c,load_script_pointer
	inc	hl
	inc	hl
	jp	set_pointer_hl

; FB m table: to the word at p + 2 + 2 x (random AND m), the doubling in 8 bits.
cmd_random_table:
	call	random_byte
	and	(hl)
	inc	hl
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	jp	load_script_pointer

; FC descriptor: a child object from the 7-byte descriptor at p + 1, read with the script's bank standing in
; for level_data_bank; on at p + 7, so the descriptor's last byte (the child's id) is also the next item.
; A full table only skips the child.
cmd_child:
	push	hl
	ld	a,(level_data_bank)
	push	af
	ld	a,(rom_bank_shadow)
	ld	(level_data_bank),a
	call	create_child
	pop	af
	ld	(level_data_bank),a
	pop	hl
	ld	de,#6
	add	hl,de
	jp	set_pointer_hl

; Shared tails and helpers of the commands and the step.
; set_pointer_de: script_pointer = DE. set_pointer_hl: script_pointer = HL. Out: A changed.
set_pointer_de:
	ld	h,d
	ld	l,e
set_pointer_hl:
	ld	a,l
	ld	(script_pointer),a
	ld	a,h
	ld	(script_pointer+1),a
	ret

; store_slot_word: the word at HL + 2 x slot = DE. Out: HL at its high byte.
store_slot_word::
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ret

; Both wait counters 1 (command E5): the new script B is read in this frame when E5 came in script A, the
; new script A in the next frame when it came in script B.
set_both_waits:
	ld	hl,#obj_script_b_wait
	add	hl,bc
	ld	(hl),#1
	ld	hl,#obj_script_a_wait
	add	hl,bc
	ld	(hl),#1
	ret

	.org 0x2784
; func_2784: load_script_pointer. In: HL = a little-endian word. Out: script_pointer = the word; HL at its
; high byte; A = the high byte.
func_2784::
	ld	a,(hl+)
	ld	(script_pointer),a
	ld	a,(hl)
	ld	(script_pointer+1),a
	ret

; The commands that use a stream's own return word and loop levels, for the arrays of one stream. Entered
; with A = the code, HL = p, BC = slot; HL is first advanced to p + 1. E5 (new scripts) differs between the
; streams and is handled at new_scripts; the codes this does not handle go to the common commands.
	.macro	STREAM_COMMANDS ret_word, loop_1, loop_2, count_1, count_2, new_scripts_at, ?e3_call, ?e4_return, ?fd_call, ?fd_taken, ?fe_call, ?e6_start, ?e6_first, ?e6_store, ?e7_end, ?e7_level
	inc	hl
	cp	#0xfd
	jr	z,fd_call
	cp	#0xfe
	jr	z,fe_call
	cp	#0xe3
	jr	z,e3_call
	cp	#0xe4
	jr	z,e4_return
	cp	#0xe5
	jp	z,new_scripts_at
	cp	#0xe6
	jr	z,e6_start
	cp	#0xe7
	jp	z,e7_end
	jp	run_common_command
; E3 w: call w; the return word = p + 3 (one level, no stack).
e3_call:
	ld	d,h
	ld	e,l
	inc	de
	inc	de
	push	hl
	ld	hl,#ret_word
	call	store_slot_word
	pop	hl
	jp	load_script_pointer
; E4: back to the return word, which stays (a second E4 returns to the same place).
e4_return:
	ld	hl,#ret_word
	add	hl,bc
	add	hl,bc
	jp	load_script_pointer
; FD n w: call w when a random byte is below n, the return word = p + 4; else on at p + 4.
fd_call:
	call	random_byte
	cp	(hl)
	inc	hl
	jr	c,fd_taken
	inc	hl
	inc	hl
	jp	set_pointer_hl
fd_taken:
	ld	d,h
	ld	e,l
	inc	de
	inc	de
	push	hl
	ld	hl,#ret_word
	call	store_slot_word
	pop	hl
	jp	load_script_pointer
; FE m table: call the word at p + 2 + 2 x (random AND m), the doubling in 8 bits; the return word =
; p + ((4 + 2 x m) AND FFh), the carry of the low byte into the high byte: the byte after the table.
fe_call:
	ld	a,(hl+)
	push	af
	call	random_byte
	ld	d,a
	pop	af
	push	af
	and	d
	add	a,a
	add	a,l
	ld	e,a
	ld	a,h
	adc	a,#0
	ld	d,a			; DE = the table entry
	pop	af
	add	a,a
	add	a,#4
	push	de
	ld	hl,#script_pointer
	add	a,(hl)
	ld	e,a
	inc	hl
	ld	a,(hl)
	adc	a,#0
	ld	d,a
	ld	hl,#ret_word
	call	store_slot_word
	pop	hl
	jp	load_script_pointer
; E6 n: loop start: the first level when its count is 0, else the second (overwriting it) takes n and the
; start p + 2; on at p + 2. n = 0 runs the body 256 times.
e6_start:
	ld	a,(hl+)
	ld	d,h
	ld	e,l
	push	af
	ld	hl,#count_1
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,e6_first
	ld	hl,#count_2
	add	hl,bc
	pop	af
	ld	(hl),a
	ld	hl,#loop_2
	jr	e6_store
e6_first:
	pop	af
	ld	(hl),a
	ld	hl,#loop_1
e6_store:
	call	store_slot_word
	jp	set_pointer_de
; E7: loop end on the second level while its count is not 0, else the first: the count goes down by one;
; not 0: back to the level's start; 0: on at p + 1.
e7_end:
	push	hl
	ld	hl,#count_2
	add	hl,bc
	ld	a,(hl)
	and	a
	ld	de,#loop_2
	jr	nz,e7_level
	ld	hl,#count_1
	add	hl,bc
	ld	de,#loop_1
e7_level:
	dec	(hl)
	pop	hl
	jp	z,set_pointer_hl
	ld	h,d
	ld	l,e
	add	hl,bc
	add	hl,bc
	jp	load_script_pointer
	.endm

; func_278d: run_script_a_command. In: A = the code (E0h-FFh, never ECh), HL = p (= script_pointer),
; BC = slot, script_command = the code, script A's bank mapped. Out as func_2447.
func_278d::
	STREAM_COMMANDS obj_script_a_ret, obj_script_a_loop1, obj_script_a_loop2, obj_script_a_count1, obj_script_a_count2, script_a_new_scripts

; E5 wb wa in script A: obj_script_b = wb and reading goes on at wa; both waits 1, so the new script B is read
; in this frame.
script_a_new_scripts:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	push	hl
	ld	hl,#obj_script_b
	call	store_slot_word
	pop	hl
	call	load_script_pointer
	jp	set_both_waits

	.org 0x286f
; func_286f: run_script_b_command, the same for script B.
func_286f::
	STREAM_COMMANDS obj_script_b_ret, obj_script_b_loop1, obj_script_b_loop2, obj_script_b_count1, obj_script_b_count2, script_b_new_scripts

; E5 wb wa in script B: reading goes on at wb and obj_script_a = wa; both waits 1, so the new script A is read
; in the next frame.
script_b_new_scripts:
	call	load_script_pointer
	inc	hl
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	ld	hl,#obj_script_a
	call	store_slot_word
	jp	set_both_waits

	.org 0x29b7
; func_29b7: step_slot_scripts. In: BC = slot (B = 0). Skipped: slots 0-12 that are suspended (obj_flags_c
; bit 1), every slot while state_flags_d bit 2 holds the scripts (slot 0 still runs while
; video_request_flags bit 4 is set), and a slot the pause test holds. Otherwise script A and then script B are
; counted down and read. Out: the bank as found when skipped, bank 1 when a script-A command ended the slot's
; reading (script B is then not counted), else script B's bank; A, F, DE, HL changed.
func_29b7::
	ld	a,c
	cp	#13
	jr	nc,step_hold_test
	ld	hl,#obj_flags_c
	add	hl,bc
	bit	OBJ_C_SUSPENDED_BIT,(hl)
	ret	nz
step_hold_test:
	ld	a,c
	and	a
	jr	nz,step_held
	ldh	a,(video_request_flags)
	bit	4,a
	jr	nz,step_pause_test
step_held:
	ldh	a,(state_flags_d)
	bit	STATE_D_SCRIPTS_HELD_BIT,a
	ret	nz
step_pause_test:
	call	pause_test
	ret	c
	ld	a,(level_data_set)
	and	a
	ld	a,#0x04
	jr	z,step_bank_a
	ld	a,#0x0c
step_bank_a:
	RESTORE_BANK
	ld	hl,#obj_script_a_wait
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,step_script_b
	dec	a
	jr	z,step_read_a		; runs out: not stored, the counter reads 1 until a record sets it
	ld	(hl),a
	jr	step_script_b
step_read_a:
	ld	hl,#obj_script_a
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	(script_pointer),a
	ld	a,(hl)
	ld	(script_pointer+1),a
step_item_a:
	ld	a,(script_pointer)
	ld	l,a
	ld	a,(script_pointer+1)
	ld	h,a
	ld	a,(hl)
	ld	(script_command),a
	cp	#0xe0
	jr	c,step_frame_a
	cp	#0xec
	jr	z,step_wait_a
	call	run_script_a_command
	ld	a,(script_command)
	cp	#0xff
	jr	nz,step_item_a
	MAP_BANK 1
	ret
; t vx vy: t frames; the two velocity codes through the velocity table or code x 32.
step_frame_a:
	push	hl
	ld	hl,#obj_script_a_wait
	add	hl,bc
	ld	(hl),a
	pop	hl
	inc	hl
	ld	a,(hl+)
	push	hl
	call	velocity_of_code
	ld	hl,#obj_speed_x
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	pop	hl
	ld	a,(hl+)
	push	hl
	call	velocity_of_code
	ld	hl,#obj_speed_y
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	pop	hl
	jr	step_done_a
; ECh t: the wait alone.
step_wait_a:
	inc	hl
	ld	a,(hl+)
	push	hl
	ld	hl,#obj_script_a_wait
	add	hl,bc
	ld	(hl),a
	pop	hl
; HL = behind the record: the step's pointer and script A's read pointer.
step_done_a:
	ld	a,l
	ld	(script_pointer),a
	ld	a,h
	ld	(script_pointer+1),a
	ld	d,h
	ld	e,l
	ld	hl,#obj_script_a
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
step_script_b:
	ld	a,(level_data_set)
	and	a
	ld	a,#0x08
	jr	z,step_bank_b
	ld	a,#0x09
step_bank_b:
	RESTORE_BANK
	ld	hl,#obj_script_b_wait
	add	hl,bc
	ld	a,(hl)
	and	a
	ret	z
	dec	a
	jr	z,step_read_b
	ld	(hl),a
	ret
step_read_b:
	ld	hl,#obj_script_b
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	(script_pointer),a
	ld	a,(hl)
	ld	(script_pointer+1),a
	jr	step_item_b
; t m: t frames of the metasprite m; a high byte FFh keeps the metasprite the slot has.
step_frame_b:
	push	hl
	ld	hl,#obj_script_b_wait
	add	hl,bc
	ld	(hl),a
	pop	hl
	inc	hl
	ld	e,(hl)
	inc	hl
	ld	a,(hl+)
	cp	#0xff
	jr	z,step_done_b
	ld	d,a
	push	hl
	ld	hl,#obj_aux_word
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	pop	hl
	jr	step_done_b
step_wait_b:
	inc	hl
	ld	a,(hl+)
	push	hl
	ld	hl,#obj_script_b_wait
	add	hl,bc
	ld	(hl),a
	pop	hl
; HL = behind the record: the step's pointer and script B's read pointer, whose store ends the step.
step_done_b:
	ld	a,l
	ld	(script_pointer),a
	ld	a,h
	ld	(script_pointer+1),a
	ld	d,h
	ld	e,l
	ld	hl,#obj_script_b
	jp	store_slot_word
; Script B's items, read until a record or an end.
step_item_b:
	ld	a,(script_pointer)
	ld	l,a
	ld	a,(script_pointer+1)
	ld	h,a
	ld	a,(hl)
	ld	(script_command),a	; at 2AD2: its high byte D3h at 2AD4 is no instruction of the block
	cp	#0xe0
	jr	c,step_frame_b
	cp	#0xec
	jr	z,step_wait_b
	call	run_script_b_command
	ld	a,(script_command)
	cp	#0xff
	jr	nz,step_item_b
	ret
