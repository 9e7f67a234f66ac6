; Blocksworld with a domain constant, a static predicate beside the typing and a derived
; predicate, so that every kind of predicate, object and goal literal is read.
(define (domain blocksworld)
  (:requirements :strips :typing :negative-preconditions :derived-predicates)
  (:types block)
  (:constants c - block)
  (:predicates (on ?x - block ?y - block) (ontable ?x - block) (clear ?x - block)
               (handempty) (holding ?x - block) (small ?x - block) (above ?x - block ?y - block))
  (:derived (above ?x - block ?y - block) (on ?x ?y))
  (:derived (above ?x - block ?y - block) (exists (?z - block) (and (on ?x ?z) (above ?z ?y))))
  (:action pick-up
    :parameters (?x - block)
    :precondition (and (clear ?x) (ontable ?x) (handempty))
    :effect (and (not (ontable ?x)) (not (clear ?x)) (not (handempty)) (holding ?x)))
  (:action put-down
    :parameters (?x - block)
    :precondition (holding ?x)
    :effect (and (not (holding ?x)) (clear ?x) (handempty) (ontable ?x)))
  (:action stack
    :parameters (?x - block ?y - block)
    :precondition (and (holding ?x) (clear ?y) (small ?x))
    :effect (and (not (holding ?x)) (not (clear ?y)) (clear ?x) (handempty) (on ?x ?y)))
  (:action unstack
    :parameters (?x - block ?y - block)
    :precondition (and (on ?x ?y) (clear ?x) (handempty))
    :effect (and (holding ?x) (clear ?y) (not (clear ?x)) (not (handempty)) (not (on ?x ?y)))))
